// The release feed's manifest, its signature and key texts, and version numbers.
#include "fuzz_input.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = km::fuzz::as_text(data, size);
  static_cast<void>(km::updater::parse_manifest(text));
  static_cast<void>(km::updater::parse_signature(text));
  static_cast<void>(km::updater::parse_public_key(text));
  static_cast<void>(km::updater::parse_semver(text));
  return 0;
}
