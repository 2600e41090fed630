#include "sync/data_layout.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace km::sync {
namespace {

// An event's members sit this deep in the export; each nesting level adds kIndentStep.
constexpr size_t kMemberIndent = 10;
constexpr size_t kIndentStep = 2;
// Deeper values take the parsing path, whose result does not depend on this bound.
constexpr size_t kMaxCompactDepth = 64;
// A plain integer of at most this many digits fits every integer type nlohmann reads.
constexpr size_t kSafeIntegerDigits = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool in_range(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// Reads one compact value and writes its layout; false as soon as the text is anything but what
// dump() would have printed for the value it holds.
class CompactLayout {
 public:
  CompactLayout(std::string_view in, std::string& out) : in_(in), out_(out) {}

  bool run() { return value(0) && pos_ == in_.size(); }

 private:
  bool value(size_t depth) {
    if (pos_ >= in_.size()) return false;
    switch (in_[pos_]) {
      case '{':
        return container(depth, '}');
      case '[':
        return container(depth, ']');
      case '"':
        return string(/*key=*/nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  void new_line(size_t depth) {
    out_.push_back('\n');
    out_.append(kMemberIndent + kIndentStep * depth, ' ');
  }

  // An object (close '}') or an array (close ']').
  bool container(size_t depth, char close) {
    if (depth >= kMaxCompactDepth) return false;
    const char open = in_[pos_++];
    if (peek() == close) {
      ++pos_;
      out_.push_back(open);
      out_.push_back(close);
      return true;
    }
    out_.push_back(open);
    std::string_view previous_key;
    for (bool first = true;; first = false) {
      if (!first) out_.push_back(',');
      new_line(depth + 1);
      if (close == '}' && !key(first, previous_key)) return false;
      if (!value(depth + 1)) return false;
      const char next = peek();
      ++pos_;
      if (next == close) break;
      if (next != ',') return false;
    }
    new_line(depth);
    out_.push_back(close);
    return true;
  }

  // A member's key and its colon. dump() prints the keys of its sorted map: each one strictly
  // after the one before.
  bool key(bool first, std::string_view& previous) {
    std::string_view name;
    if (peek() != '"' || !string(&name)) return false;
    if (!first && !(previous < name)) return false;
    previous = name;
    if (peek() != ':') return false;
    ++pos_;
    out_.append(": ");
    return true;
  }

  // A string copied as it is stored. A key must hold no escape, so its stored bytes are the
  // bytes it is sorted by.
  bool string(std::string_view* key) {
    const size_t start = pos_++;
    for (;;) {
      if (pos_ >= in_.size()) return false;
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (key != nullptr || !escape()) return false;
      } else if (c >= 0x80) {
        if (!utf8_sequence()) return false;
      } else {
        ++pos_;
      }
    }
    ++pos_;
    if (key != nullptr) *key = in_.substr(start + 1, pos_ - start - 2);
    out_.append(in_.substr(start, pos_ - start));
    return true;
  }

  // The escapes dump() writes: the short forms, and \u00xx in lower-case hex for the other
  // control characters.
  bool escape() {
    if (pos_ + 1 >= in_.size()) return false;
    switch (in_[pos_ + 1]) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        pos_ += 2;
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    if (pos_ + 6 > in_.size() || in_.substr(pos_ + 2, 2) != "00") return false;
    const auto hex = [](char c) -> int {
      if (is_digit(c)) return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = hex(in_[pos_ + 4]);
    const int low = hex(in_[pos_ + 5]);
    if (high != 0 && high != 1) return false;
    if (low < 0) return false;
    const int code = high * 16 + low;
    if (code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t') return false;
    pos_ += 6;
    return true;
  }

  // One well-formed UTF-8 sequence of two to four bytes (no overlong form, no surrogate, at
  // most U+10FFFF), as the parser accepts and dump() prints unchanged.
  bool utf8_sequence() {
    const auto byte = [&](size_t i) -> unsigned char {
      return pos_ + i < in_.size() ? static_cast<unsigned char>(in_[pos_ + i]) : 0;
    };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (in_range(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (in_range(lead, 0xE0, 0xEF)) {
      length = 3;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (in_range(lead, 0xF0, 0xF4)) {
      length = 4;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      return false;
    }
    if (!in_range(byte(1), second_low, second_high)) return false;
    for (size_t i = 2; i < length; ++i) {
      if (!in_range(byte(i), 0x80, 0xBF)) return false;
    }
    pos_ += length;
    return true;
  }

  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    out_.append(word);
    return true;
  }

  // A short plain integer is printed as it is written; any other number is kept only when
  // nlohmann prints the number it reads from the text as that same text.
  bool number() {
    const size_t start = pos_;
    while (pos_ < in_.size() && (is_digit(in_[pos_]) || in_[pos_] == '-' || in_[pos_] == '+' ||
                                 in_[pos_] == '.' || in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
    }
    const std::string_view text = in_.substr(start, pos_ - start);
    if (text.empty()) return false;
    const std::string_view digits = text.front() == '-' ? text.substr(1) : text;
    const bool plain = !digits.empty() && digits.size() <= kSafeIntegerDigits &&
                       (digits.front() != '0' || text == "0") &&
                       std::ranges::all_of(digits, is_digit);
    if (!plain) {
      auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (parsed.is_discarded() || !parsed.is_number() || parsed.dump() != text) return false;
    }
    out_.append(text);
    return true;
  }

  char peek() const { return pos_ < in_.size() ? in_[pos_] : '\0'; }

  std::string_view in_;
  std::string& out_;
  size_t pos_ = 0;
};

}  // namespace

bool lay_out_compact_data(std::string_view stored, std::string& out) {
  const size_t kept = out.size();
  if (CompactLayout(stored, out).run()) return true;
  out.resize(kept);
  return false;
}

Result<std::string> lay_out_parsed_data(std::string_view stored) {
  auto parsed = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    try {
      auto reparsed = nlohmann::json::parse(stored);
      (void)reparsed;
    } catch (const nlohmann::json::exception& error) {
      return fail(AppError::serialization(error.what()));
    }
    return fail(AppError::serialization("invalid JSON"));
  }
  if (!parsed.is_structured() || parsed.empty()) return parsed.dump();
  std::string text = parsed.dump(2);
  std::string out;
  out.reserve(text.size() + 64);
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(kMemberIndent, ' ');
  }
  return out;
}

}  // namespace km::sync
