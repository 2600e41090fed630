#include "util/json_members.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace km::util {
namespace {

class Scanner {
 public:
  Scanner(std::string_view text, size_t max_depth) : text_(text), max_depth_(max_depth) {}

  std::expected<std::vector<JsonMemberText>, JsonSplitError> members() {
    auto found = scan();
    if (!found) {
      return std::unexpected(too_deep_ ? JsonSplitError::TooDeep : JsonSplitError::Malformed);
    }
    return std::move(*found);
  }

 private:
  std::optional<std::vector<JsonMemberText>> scan() {
    std::vector<JsonMemberText> found;
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    if (!take('}')) {
      while (true) {
        skip_space();
        const size_t key_start = at_;
        if (!skip_string()) return std::nullopt;
        JsonMemberText member;
        member.key_text = text_.substr(key_start, at_ - key_start);
        auto key = nlohmann::json::parse(member.key_text, nullptr, false);
        if (!key.is_string()) return std::nullopt;
        member.key = key.get<std::string>();
        skip_space();
        if (!take(':')) return std::nullopt;
        skip_space();
        const size_t value_start = at_;
        if (!skip_value(1)) return std::nullopt;
        member.value_text = text_.substr(value_start, at_ - value_start);
        found.push_back(std::move(member));
        skip_space();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
      }
    }
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return found;
  }

  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // A string token; escapes are stepped over, not checked.
  bool skip_string() {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (at_ == text_.size()) return false;
        ++at_;
      }
    }
    return false;
  }

  // One value whose containers lie at depth and below. Containers are walked with a stack of
  // their closing brackets rather than by recursion, so no text can run the stack out.
  bool skip_value(size_t depth) {
    std::string closers;  // innermost last
    while (true) {
      if (at_ >= text_.size()) return false;
      const char c = text_[at_];
      if (c == '{' || c == '[') {
        if (depth + closers.size() > max_depth_) {
          too_deep_ = true;
          return false;
        }
        const char close = c == '{' ? '}' : ']';
        ++at_;
        skip_space();
        if (!take(close)) {
          closers.push_back(close);
          if (!enter_member(close)) return false;
          continue;
        }
      } else if (c == '"') {
        if (!skip_string()) return false;
      } else if (!skip_scalar()) {
        return false;
      }
      // A value ended: close what it ends, or go on to the next member.
      while (true) {
        if (closers.empty()) return true;
        skip_space();
        if (!take(closers.back())) break;
        closers.pop_back();
      }
      if (!take(',') || !enter_member(closers.back())) return false;
    }
  }

  // Steps to the value of a container's next member: past the key and colon in an object.
  bool enter_member(char close) {
    skip_space();
    if (close == '}') {
      if (!skip_string()) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
    }
    return true;
  }

  // A scalar runs to the next delimiter; its reader judges it.
  bool skip_scalar() {
    const size_t start = at_;
    while (at_ < text_.size()) {
      const char d = text_[at_];
      if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r' ||
          d == '{' || d == '[' || d == '"' || d == ':') {
        break;
      }
      ++at_;
    }
    return at_ > start;
  }

  std::string_view text_;
  size_t max_depth_;
  size_t at_ = 0;
  bool too_deep_ = false;
};

}  // namespace

std::expected<std::vector<JsonMemberText>, JsonSplitError> split_json_object(std::string_view text,
                                                                             size_t max_depth) {
  return Scanner(text, max_depth).members();
}

}  // namespace km::util
