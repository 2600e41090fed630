#include "llm/validators.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <nlohmann/json.hpp>
#include <string>

#include "util/unicode_text.h"

namespace km::llm {
namespace {

size_t count_chars(std::string_view text) {
  size_t n = 0;
  util::for_each_code_point(text, [&](char32_t, size_t, size_t) { ++n; });
  return n;
}

std::string_view trim_leading_whitespace(std::string_view text) {
  size_t start = text.size();
  util::for_each_code_point(text, [&](char32_t c, size_t offset, size_t) {
    if (start == text.size() && !util::is_unicode_whitespace(c)) start = offset;
  });
  return text.substr(start);
}

bool is_heading_line(std::string_view line) {
  line = trim_leading_whitespace(line);
  if (!line.starts_with("##")) return false;
  const size_t text_start = line.find_first_not_of('#');
  if (text_start == std::string_view::npos) return false;
  return !util::trim_unicode_whitespace(line.substr(text_start)).empty();
}

bool has_heading_line(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    if (is_heading_line(line)) return true;
    start = end + 1;
  }
  return false;
}

bool is_alphanumeric(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool has_alphanumeric(std::string_view text) {
  bool found = false;
  util::for_each_code_point(text, [&](char32_t c, size_t, size_t) {
    if (!found && c != 0xFFFD && is_alphanumeric(c)) found = true;
  });
  return found;
}

void remove_all(std::string& text, std::string_view what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
}

std::unexpected<ValidationError> reject(std::string reason) {
  return std::unexpected(ValidationError{std::move(reason)});
}

}  // namespace

Validation validate_report_markdown(std::string_view text) {
  const size_t n = count_chars(text);
  if (n < 100) return reject(fmt::format("本文が短すぎます（{}字 < 100字）", n));
  if (!has_heading_line(text)) return reject("見出し行（## 〜）が含まれていません");
  if (!has_alphanumeric(text)) return reject("本文が記号・空白のみです");
  return {};
}

Validation validate_vision_note(std::string_view text) {
  const size_t n = count_chars(util::trim_unicode_whitespace(text));
  if (n < 5) return reject(fmt::format("注記が短すぎます（{}字 < 5字）", n));
  return {};
}

Validation extract_json_array(std::string_view text) {
  std::string unfenced(text);
  remove_all(unfenced, "```json");
  remove_all(unfenced, "```");
  const size_t open = unfenced.find('[');
  const size_t close = unfenced.rfind(']');
  if (open == std::string::npos || close == std::string::npos || open > close) {
    return reject("応答から JSON 配列を抽出できませんでした");
  }
  try {
    const auto parsed =
        nlohmann::json::parse(std::string_view(unfenced).substr(open, close - open + 1));
    (void)parsed;
  } catch (const nlohmann::json::exception& error) {
    return reject(fmt::format("JSON 配列の解析に失敗しました: {}", error.what()));
  }
  return {};
}

Validation accept_any_answer(std::string_view) { return {}; }

}  // namespace km::llm
