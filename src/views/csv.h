// The CSV dialect of the analytics export: comma-separated, CR LF line ends, a field quoted
// only when it must be. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace km::views {

// The UTF-8 byte order mark that opens the export file, so spreadsheets read it as UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A text field as written. A text that begins with "=", "+", "-", "@", a tab or a carriage
// return gets a leading apostrophe, so that a spreadsheet shows it as text instead of running
// it as a formula (any web page can choose its title). Then it goes between double quotes, inner
// quotes doubled, when it holds a comma, a double quote, a line feed or a carriage return (a
// lone CR ends a row in spreadsheets too); otherwise it stays as it is. Leading or trailing
// spaces and the empty text are not quoted.
std::string csv_field(std::string_view text);

// Appends "section,key,seconds" and CR LF, the key written by csv_field.
void append_csv_row(std::string& out, std::string_view section, std::string_view key,
                    int64_t seconds);

}  // namespace km::views
