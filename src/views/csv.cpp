#include "views/csv.h"

#include <fmt/format.h>

namespace km::views {

namespace {

bool starts_like_a_formula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

}  // namespace

std::string csv_field(std::string_view text) {
  std::string field;
  field.reserve(text.size() + 3);
  if (starts_like_a_formula(text)) field.push_back('\'');
  field.append(text);
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return field;
  std::string quoted;
  quoted.reserve(field.size() + 2);
  quoted.push_back('"');
  for (char c : field) {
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
