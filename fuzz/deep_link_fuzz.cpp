// Deep links handed to the program by the system.
#include "deeplink_parser/route.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = km::fuzz::as_text(data, size);
  static_cast<void>(km::deeplink::parse_deep_link_route("kestrowmark", text));
  static_cast<void>(km::deeplink::trim_unicode_space(text));
  return 0;
}
