#include "model/rule_alphabet.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <unicode/uniset.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

#include "util/unicode_text.h"

namespace km::model {
namespace {

constexpr uint32_t kFirstBlockCharacter = 0xE000;  // private use: no case, no class of its own
constexpr uint32_t kMostBlocks = 0xF8FF - kFirstBlockCharacter + 1;
constexpr uint32_t kLastCodePoint = 0x10FFFF;

// Inclusive code point ranges, ascending and apart.
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

void append_utf8(uint32_t c, std::string& out) {
  uint8_t bytes[U8_MAX_LENGTH];
  size_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(reinterpret_cast<const char*>(bytes), length);
}

// Every code point in order (the surrogates, which UTF-8 cannot carry, left out): a class's
// members are the runs of this text it matches.
const std::string& every_character() {
  static const std::string text = [] {
    std::string all;
    all.reserve(4'400'000);
    for (uint32_t c = 0; c <= kLastCodePoint; ++c) {
      if (c < 0xD800 || c > 0xDFFF) append_utf8(c, all);
    }
    return all;
  }();
  return text;
}

struct Flags {
  bool fold = false;
  bool dot_newline = false;
};

std::string flag_prefix(Flags flags) {
  return fmt::format("(?{}{}:", flags.fold ? "i" : "", flags.dot_newline ? "s" : "");
}

// The one character a literal of a pattern is: a character beyond ASCII as written, or an
// ASCII letter read as a literal under case folding. None for a class or an escape.
std::optional<uint32_t> literal_character(std::string_view atom) {
  if (atom.empty() || atom.front() == '\\' || atom.front() == '[' || atom.front() == '.') {
    return std::nullopt;
  }
  size_t length = 0;
  const auto c = util::decode_well_formed_utf8_at(atom, 0, &length);
  if (!c || length != atom.size()) return std::nullopt;
  return static_cast<uint32_t>(*c);
}

Ranges ranges_of(const std::vector<uint32_t>& sorted) {
  Ranges ranges;
  for (uint32_t c : sorted) {
    if (!ranges.empty() && ranges.back().second + 1 == c) {
      ranges.back().second = c;
    } else {
      ranges.emplace_back(c, c);
    }
  }
  return ranges;
}

// A literal's members without a scan of every character: the engine folds a character only
// with others of its case closure, so the candidates are the character and, under folding, its
// closure as the Unicode library has it; the engine says which of them it matches. None when it
// does not match the character itself (then the scan decides).
std::optional<Ranges> literal_members(uint32_t literal, const RE2& re, bool fold) {
  icu::UnicodeSet candidates(static_cast<UChar32>(literal), static_cast<UChar32>(literal));
  if (fold) candidates.closeOver(USET_CASE_INSENSITIVE);
  std::vector<uint32_t> members;
  std::string text;
  for (int32_t r = 0; r < candidates.getRangeCount(); ++r) {
    for (UChar32 c = candidates.getRangeStart(r); c <= candidates.getRangeEnd(r); ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      text.clear();
      append_utf8(static_cast<uint32_t>(c), text);
      if (RE2::FullMatch(text, re)) members.push_back(static_cast<uint32_t>(c));
    }
  }
  if (std::ranges::find(members, literal) == members.end()) return std::nullopt;
  return ranges_of(members);
}

// The code points one class or literal of a pattern matches, by the engine; none when it does
// not compile alone (the pattern as written then gives the engine's own error).
std::optional<Ranges> members_of(const std::string& atom, Flags flags) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 re(flag_prefix(flags) + atom + ")+", options);
  if (!re.ok()) return std::nullopt;
  if (auto literal = literal_character(atom)) {
    if (auto members = literal_members(*literal, re, flags.fold)) return members;
  }
  const std::string& all = every_character();
  const re2::StringPiece text(all);
  Ranges ranges;
  size_t pos = 0;
  re2::StringPiece run;
  while (pos < all.size() && re.Match(text, pos, all.size(), RE2::UNANCHORED, &run, 1)) {
    if (run.empty()) return std::nullopt;  // not one character after all
    const size_t begin = static_cast<size_t>(run.data() - all.data());
    size_t end = begin + run.size();
    size_t length = 0;
    const uint32_t first = *util::decode_well_formed_utf8_at(all, begin, &length);
    size_t last_at = end - 1;
    while ((static_cast<uint8_t>(all[last_at]) & 0xC0) == 0x80) --last_at;
    const uint32_t last = *util::decode_well_formed_utf8_at(all, last_at, &length);
    ranges.emplace_back(first, last);
    pos = end;
  }
  return ranges;
}

int64_t program_size(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 re(pattern, options);
  return re.ok() ? re.ProgramSize() : -1;
}

// One class or literal of a pattern: its members, and the instructions each copy of it costs
// as written.
struct AtomInfo {
  Ranges members;
  int64_t program_size = 0;
};

std::optional<AtomInfo> atom_info(const std::string& atom, Flags flags) {
  auto members = members_of(atom, flags);
  if (!members) return std::nullopt;
  static const int64_t one_byte = program_size("\\x01");
  const int64_t alone = program_size(flag_prefix(flags) + atom + ")");
  if (alone < 0 || one_byte < 0) return std::nullopt;
  return AtomInfo{std::move(*members), alone - one_byte + 1};
}

// Found once per class text and flags, for every list and every start.
std::optional<AtomInfo> cached_atom_info(const std::string& atom, Flags flags) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::optional<AtomInfo>> cache;
  const std::string key = flag_prefix(flags) + atom;
  {
    std::lock_guard lock(mutex);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
  }
  auto info = atom_info(atom, flags);
  std::lock_guard lock(mutex);
  if (cache.size() >= 4096) cache.clear();
  cache.emplace(key, info);
  return info;
}

// A pattern read as the text between its classes and literals beyond ASCII, and those.
struct Piece {
  std::string text;
  bool atom = false;
  Flags flags;
};

size_t utf8_length(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The length of the escape at the offset (a backslash and what it takes), 0 when cut short.
size_t escape_length(std::string_view p, size_t at) {
  if (at + 1 >= p.size()) return 0;
  const char c = p[at + 1];
  if (c == 'p' || c == 'P' || c == 'x') {
    if (at + 2 < p.size() && p[at + 2] == '{') {
      const size_t close = p.find('}', at + 3);
      return close == std::string_view::npos ? 0 : close - at + 1;
    }
    if (c == 'x') return std::min<size_t>(4, p.size() - at);
    if (at + 2 >= p.size()) return 0;
    return 2 + utf8_length(static_cast<uint8_t>(p[at + 2]));
  }
  if (c >= '0' && c <= '7') {
    size_t end = at + 2;
    while (end < p.size() && end < at + 4 && p[end] >= '0' && p[end] <= '7') ++end;
    return end - at;
  }
  return 1 + utf8_length(static_cast<uint8_t>(c));
}

// The length of the bracketed class at the offset, 0 when it is not closed.
size_t bracket_length(std::string_view p, size_t at) {
  size_t i = at + 1;
  if (i < p.size() && p[i] == '^') ++i;
  bool first = true;
  while (i < p.size()) {
    if (p[i] == ']' && !first) return i - at + 1;
    first = false;
    if (p[i] == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const size_t close = p.find(":]", i + 2);
      if (close != std::string_view::npos) {
        i = close + 2;
        continue;
      }
    }
    if (p[i] == '\\') {
      const size_t length = escape_length(p, i);
      if (length == 0) return 0;
      i += length;
      continue;
    }
    i += utf8_length(static_cast<uint8_t>(p[i]));
  }
  return 0;
}

// The flags that "(?flags)" or "(?flags:" at the offset sets; none for any other group.
std::optional<std::pair<Flags, size_t>> flag_group(std::string_view p, size_t at, Flags flags) {
  bool on = true;
  for (size_t i = at + 2; i < p.size(); ++i) {
    switch (p[i]) {
      case 'i':
        flags.fold = on;
        break;
      case 's':
        flags.dot_newline = on;
        break;
      case 'm':
      case 'U':
        break;
      case '-':
        on = false;
        break;
      case ':':
      case ')':
        return std::pair{flags, i - at + 1};
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<Piece>> read_pieces(std::string_view p, bool ignore_case) {
  std::vector<Piece> pieces;
  std::vector<Flags> outer;
  Flags flags{ignore_case, false};
  const auto text = [&](std::string_view part) {
    if (pieces.empty() || pieces.back().atom) pieces.push_back({});
    pieces.back().text.append(part);
  };
  const auto atom = [&](std::string_view part) {
    pieces.push_back({std::string(part), true, flags});
  };
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      const size_t length = escape_length(p, i);
      if (length == 0 || i + length > p.size()) return std::nullopt;
      const char e = p[i + 1];
      if (e == 'Q' || e == 'C') return std::nullopt;
      if (e == 'b' || e == 'B' || e == 'A' || e == 'z') {
        text(p.substr(i, length));
      } else {
        atom(p.substr(i, length));
      }
      i += length;
    } else if (c == '[') {
      const size_t length = bracket_length(p, i);
      if (length == 0) return std::nullopt;
      atom(p.substr(i, length));
      i += length;
    } else if (c == '(') {
      outer.push_back(flags);
      if (i + 1 < p.size() && p[i + 1] == '?') {
        if (auto group = flag_group(p, i, flags)) {
          const bool scoped = p[i + group->second - 1] == ':';
          if (!scoped) outer.pop_back();
          flags = group->first;
          text(p.substr(i, group->second));
          i += group->second;
          continue;
        }
        // A group's name is no literal.
        const size_t name = p.substr(i, 4) == "(?P<" ? i + 4 : p.substr(i, 3) == "(?<" ? i + 3 : 0;
        const size_t close = name ? p.find('>', name) : std::string_view::npos;
        if (close != std::string_view::npos && p[name] != '=' && p[name] != '!') {
          text(p.substr(i, close - i + 1));
          i = close + 1;
          continue;
        }
      }
      text("(");
      ++i;
    } else if (c == ')') {
      if (outer.empty()) return std::nullopt;
      flags = outer.back();
      outer.pop_back();
      text(")");
      ++i;
    } else if (c == '.') {
      atom(".");
      ++i;
    } else if (static_cast<uint8_t>(c) >= 0x80) {
      size_t length = 0;
      if (!util::decode_well_formed_utf8_at(p, i, &length)) return std::nullopt;
      atom(p.substr(i, length));
      i += length;
    } else if (flags.fold && (c == 'k' || c == 'K' || c == 's' || c == 'S')) {
      // The letters whose case folds reach beyond ASCII: the Kelvin sign and the long s.
      atom(p.substr(i, 1));
      ++i;
    } else {
      text(p.substr(i, 1));
      ++i;
    }
  }
  return pieces;
}

bool has_property_class(std::string_view p) {
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] != '\\') continue;
    if (p[i + 1] == 'p' || p[i + 1] == 'P') return true;
    ++i;
  }
  return false;
}

std::string class_text(const Ranges& ascii, const std::vector<uint32_t>& blocks) {
  std::string out = "[";
  for (auto [lo, hi] : ascii) out += fmt::format("\\x{{{:x}}}-\\x{{{:x}}}", lo, hi);
  for (uint32_t block : blocks) out += fmt::format("\\x{{{:x}}}", block_character(block));
  out += "]";
  return out;
}

// The pattern's size as written, without building it: each class k stands as a one-byte
// marker, then as a two-byte one, which tells how many copies of it the pattern makes; each
// copy costs what the class costs alone.
std::optional<int64_t> written_size(const std::vector<Piece>& pieces,
                                    const std::vector<std::string>& kinds,
                                    const std::vector<int64_t>& kind_sizes) {
  const auto skeleton = [&](std::optional<size_t> doubled) {
    std::string out;
    for (const auto& piece : pieces) {
      if (!piece.atom) {
        out += piece.text;
        continue;
      }
      const std::string key = flag_prefix(piece.flags) + piece.text;
      const auto kind = static_cast<size_t>(std::ranges::find(kinds, key) - kinds.begin());
      if (kind == kinds.size()) {
        out += piece.text;
        continue;
      }
      // A one-byte marker costs one instruction, a two-byte one (a combining mark: no case)
      // two; both are one character, so the engine merges alternatives of them as it would
      // merge the classes.
      out += fmt::format("\\x{{{:x}}}", doubled == kind ? 0x300 + 2 * kind : 1 + 2 * kind);
    }
    return out;
  };
  const int64_t base = program_size(skeleton(std::nullopt));
  if (base < 0) return std::nullopt;
  int64_t total = base;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const int64_t doubled = program_size(skeleton(k));
    if (doubled < 0) return std::nullopt;
    total += (doubled - base) * std::max<int64_t>(0, kind_sizes[k] - 1);
  }
  return total;
}

// One alphabet per set of classes: rules that share their classes share their alphabet, and a
// list of them is matched through one mapped text.
std::shared_ptr<const RuleAlphabet> alphabet_for(const std::string& key,
                                                 const std::vector<const Ranges*>& sets) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const RuleAlphabet>> cache;
  {
    std::lock_guard lock(mutex);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
  }
  std::vector<uint32_t> bounds = {0x80, kLastCodePoint + 1};
  for (const auto* set : sets) {
    for (auto [lo, hi] : *set) {
      if (hi < 0x80) continue;
      bounds.push_back(std::max<uint32_t>(lo, 0x80));
      bounds.push_back(hi + 1);
    }
  }
  std::ranges::sort(bounds);
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  bounds.pop_back();  // the end of the last interval
  std::vector<std::string> signatures(bounds.size(), std::string(sets.size(), '0'));
  for (size_t s = 0; s < sets.size(); ++s) {
    for (auto [lo, hi] : *sets[s]) {
      if (hi < 0x80) continue;
      auto from = std::ranges::lower_bound(bounds, std::max<uint32_t>(lo, 0x80));
      for (auto it = from; it != bounds.end() && *it <= hi; ++it) {
        signatures[static_cast<size_t>(it - bounds.begin())][s] = '1';
      }
    }
  }
  std::map<std::string, uint32_t> block_of_signature;
  std::vector<uint32_t> starts, blocks;
  for (size_t i = 0; i < bounds.size(); ++i) {
    const auto [it, added] = block_of_signature.try_emplace(
        signatures[i], static_cast<uint32_t>(block_of_signature.size()));
    if (!blocks.empty() && blocks.back() == it->second) continue;
    starts.push_back(bounds[i]);
    blocks.push_back(it->second);
  }
  if (block_of_signature.size() > kMostBlocks) return nullptr;
  auto alphabet = std::make_shared<const RuleAlphabet>(std::move(starts), std::move(blocks));
  std::lock_guard lock(mutex);
  if (cache.size() >= 1024) cache.clear();
  return cache.try_emplace(key, std::move(alphabet)).first->second;
}

}  // namespace

uint32_t block_character(uint32_t block) { return kFirstBlockCharacter + block; }

uint32_t RuleAlphabet::block_of(uint32_t code_point) const {
  const auto after = std::ranges::upper_bound(starts_, code_point);
  return blocks_[static_cast<size_t>(after - starts_.begin()) - 1];
}

void RuleAlphabet::map(std::string_view text, std::string& out) const {
  out.clear();
  out.reserve(text.size() + text.size() / 2);
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    size_t length = 0;
    if (auto c = util::decode_well_formed_utf8_at(text, i, &length)) {
      append_utf8(block_character(block_of(*c)), out);
      i += length;
    } else {
      out.push_back(static_cast<char>(byte));
      ++i;
    }
  }
}

std::optional<ReducedPattern> reduce_rule_pattern(std::string_view pattern, bool ignore_case) {
  if (!has_property_class(pattern)) return std::nullopt;
  auto pieces = read_pieces(pattern, ignore_case);
  if (!pieces) return std::nullopt;

  // The classes and literals that hold characters beyond ASCII, each once, with their members;
  // the classes among them are what the size is estimated from (a literal costs as written).
  std::vector<std::string> kinds, classes;
  std::vector<Ranges> members;
  std::vector<int64_t> class_sizes;
  std::vector<std::string> seen;
  for (const auto& piece : *pieces) {
    if (!piece.atom) continue;
    std::string key = flag_prefix(piece.flags) + piece.text;
    if (std::ranges::find(seen, key) != seen.end()) continue;
    seen.push_back(key);
    auto info = cached_atom_info(piece.text, piece.flags);
    if (!info) return std::nullopt;
    if (info->members.empty() || info->members.back().second < 0x80) continue;
    const char lead = piece.text.front();
    if (lead == '\\' || lead == '[' || lead == '.') {
      classes.push_back(key);
      class_sizes.push_back(info->program_size);
    }
    kinds.push_back(std::move(key));
    members.push_back(std::move(info->members));
  }
  if (classes.empty() || classes.size() > 15) return std::nullopt;  // markers: control characters

  auto size = written_size(*pieces, classes, class_sizes);
  if (!size) return std::nullopt;

  std::vector<std::string> sorted = kinds;
  std::ranges::sort(sorted);
  std::string alphabet_key;
  std::vector<const Ranges*> sets;
  for (const auto& key : sorted) {
    alphabet_key += key;
    alphabet_key += '\0';
    sets.push_back(&members[static_cast<size_t>(std::ranges::find(kinds, key) - kinds.begin())]);
  }
  auto alphabet = alphabet_for(alphabet_key, sets);
  if (!alphabet) return std::nullopt;

  ReducedPattern reduced{{}, alphabet, *size};
  for (const auto& piece : *pieces) {
    if (!piece.atom) {
      reduced.pattern += piece.text;
      continue;
    }
    const std::string key = flag_prefix(piece.flags) + piece.text;
    const auto kind = std::ranges::find(kinds, key);
    if (kind == kinds.end()) {
      reduced.pattern += piece.text;
      continue;
    }
    const Ranges& set = members[static_cast<size_t>(kind - kinds.begin())];
    Ranges ascii;
    std::vector<uint32_t> blocks;
    for (auto [lo, hi] : set) {
      if (lo < 0x80) ascii.emplace_back(lo, std::min<uint32_t>(hi, 0x7F));
    }
    // A block lies wholly inside or wholly outside each class: one member tells.
    const auto holds = [&](uint32_t c) {
      auto after = std::ranges::upper_bound(set, std::pair{c, kLastCodePoint + 1});
      return after != set.begin() && std::prev(after)->second >= c;
    };
    const auto& starts = alphabet->starts();
    const auto& of = alphabet->blocks();
    for (size_t i = 0; i < starts.size(); ++i) {
      if (holds(starts[i]) && std::ranges::find(blocks, of[i]) == blocks.end()) {
        blocks.push_back(of[i]);
      }
    }
    reduced.pattern += class_text(ascii, blocks);
  }
  return reduced;
}

}  // namespace km::model
