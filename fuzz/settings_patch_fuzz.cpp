// The settings patch as the page sends it, and its validation.
#include "fuzz_input.h"
#include "model/settings.h"
#include "model/settings_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto patch = km::model::parse_settings_patch(km::fuzz::as_text(data, size))) {
    static_cast<void>(km::model::validate_settings_patch(*patch));
  }
  return 0;
}
