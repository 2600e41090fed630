#include "views/csv.h"

#include <fmt/format.h>

namespace km::views {

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

void append_csv_row(std::string& out, std::string_view section, std::string_view key,
                    int64_t seconds) {
  out.append(section);
  out.push_back(',');
  out.append(csv_field(key));
  fmt::format_to(std::back_inserter(out), ",{}\r\n", seconds);
}

}  // namespace km::views
