// Browser addresses: the URL parser and writer, the normaliser and the domain extractor.
#include "collectors/browser.h"
#include "collectors/url.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = km::fuzz::as_text(data, size);
  if (auto url = km::collectors::parse_url(text)) {
    const std::string written = km::collectors::serialize_url(*url);
    // What the parser writes, it reads back to the same text.
    auto again = km::collectors::parse_url(written);
    if (!again || km::collectors::serialize_url(*again) != written) __builtin_trap();
  }
  static_cast<void>(km::collectors::normalize_url(text));
  static_cast<void>(km::collectors::extract_domain(text));
  return 0;
}
