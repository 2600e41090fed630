// The data of stored events (window, web and away events), as the views read it.
#include "fuzz_input.h"
#include "reports/event_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = km::fuzz::as_text(data, size);
  static_cast<void>(km::reports::parse_win_data(text));
  static_cast<void>(km::reports::parse_web_data(text));
  static_cast<void>(km::reports::parse_afk_data(text));
  static_cast<void>(km::reports::read_win_data_or_unknown(text));
  return 0;
}
