// The data texts of the collector's events, one form per bucket type: the writers the collector
// uses and the readers the views use.
//
// The writers give compact JSON, keys in a fixed order, non-ASCII written as it is. Equal samples
// give byte-equal texts, which is what lets a heartbeat extend an event.
//
// The readers are strict: the text must hold exactly one JSON object (white space around it
// allowed), a field may occur once and must hold a string, and required fields must be there.
// Keys that are not fields are skipped whatever they hold. A failure carries the reader's text;
// callers apply the fallbacks below and never report it. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/app_error.h"

namespace km::storage {

// Data of a "currentwindow" event.
struct WinData {
  std::string app;
  std::string title;
  bool operator==(const WinData&) const = default;
};

// Data of a "web.tabs" event; absent fields read as empty texts, "url" is not read.
struct WebData {
  std::string domain;
  std::string title;
  bool operator==(const WebData&) const = default;
};

// Data of an "afkstatus" event; only "afk" and "not-afk" (byte for byte) carry meaning.
struct AfkData {
  std::string status;
  bool operator==(const AfkData&) const = default;
};

inline constexpr std::string_view kStatusAway = "afk";
inline constexpr std::string_view kStatusPresent = "not-afk";

// The application name window time counts under when its data does not read.
inline constexpr std::string_view kUnknownApp = "unknown";

// {"app":..,"title":..}
std::string window_event_data(std::string_view app, std::string_view title);
// {"status":"afk"} or {"status":"not-afk"}
std::string afk_event_data(bool away);
// {"domain":..,"title":..} plus "url" only when an address was captured.
std::string web_event_data(std::string_view domain, const std::optional<std::string>& url,
                           std::string_view title);

Result<WinData> parse_win_data(std::string_view text);
Result<WebData> parse_web_data(std::string_view text);
Result<AfkData> parse_afk_data(std::string_view text);

// parse_win_data with the fallback every view applies: "unknown" and an empty title.
WinData read_win_data_or_unknown(std::string_view text);

}  // namespace km::storage
