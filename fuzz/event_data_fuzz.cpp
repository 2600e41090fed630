// The data of stored events (window, web and away events), as the views read it.
#include "fuzz_input.h"
#include "storage/event_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = km::fuzz::as_text(data, size);
  static_cast<void>(km::storage::parse_win_data(text));
  static_cast<void>(km::storage::parse_web_data(text));
  static_cast<void>(km::storage::parse_afk_data(text));
  static_cast<void>(km::storage::read_win_data_or_unknown(text));
  return 0;
}
