// The stored or imported category list: read, validated and written back.
#include "fuzz_input.h"
#include "model/categories.h"
#include "model/category_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto categories = km::model::parse_categories(km::fuzz::as_text(data, size))) {
    static_cast<void>(km::model::validate_categories(*categories));
    static_cast<void>(km::model::categories_to_pretty_json(*categories));
  }
  return 0;
}
