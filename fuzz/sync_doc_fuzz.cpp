// A peer's day document from the sync folder.
#include "fuzz_input.h"
#include "sync/day_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto doc = km::sync::parse_sync_doc(km::fuzz::as_text(data, size))) {
    static_cast<void>(km::sync::serialize_sync_doc(*doc));
  }
  return 0;
}
