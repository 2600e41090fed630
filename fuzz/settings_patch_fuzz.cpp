// The settings patch as the page sends it, and its validation.
#include "fuzz_input.h"
#include "services/settings.h"
#include "services/settings_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto patch = km::services::parse_settings_patch(km::fuzz::as_text(data, size))) {
    static_cast<void>(km::services::validate_settings_patch(*patch));
  }
  return 0;
}
