// A rule pattern rewritten over a small alphabet, so that a counted Unicode class stays small.
//
// The engine compiles each copy of a class such as [\pL\pN ] into a UTF-8 automaton of some
// 1,300 instructions, so ^[\pL\pN ]{1,60} - Figma$ takes 80,000 and 40 ms to build, and a list
// of two hundred such rules a quarter of a gigabyte. What a pattern can tell apart of the text
// beyond ASCII is only which of its character classes and literals each character belongs to:
// so every non-ASCII character is mapped to one private-use character per such group (its
// block), every class and literal that holds non-ASCII characters is rewritten as the class of
// its ASCII members and its blocks, and the rewritten pattern is searched in the mapped text.
// ASCII is left alone, so anchors, word boundaries and every ASCII literal mean what they did.
//
// Each class's members are found by the engine itself, from the class's own text, so their
// meaning (case folding, property names, negation) is the engine's. A literal's are too, asked
// of the engine for the character and its case closure only, not for every character. What this
// file reads of the syntax is only where a class or a literal starts and ends, and which flags are
// on there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::model {

// Non-ASCII code points → blocks. Immutable; shared by every pattern with the same classes.
class RuleAlphabet {
 public:
  RuleAlphabet(std::vector<uint32_t> starts, std::vector<uint32_t> blocks)
      : starts_(std::move(starts)), blocks_(std::move(blocks)) {}

  // The text with every non-ASCII character replaced by its block's character; bytes that are
  // no UTF-8 stay as they are (no class matches them).
  void map(std::string_view text, std::string& out) const;
  uint32_t block_of(uint32_t code_point) const;
  const std::vector<uint32_t>& starts() const { return starts_; }
  const std::vector<uint32_t>& blocks() const { return blocks_; }

 private:
  std::vector<uint32_t> starts_;  // ascending, from 0x80: each interval's first code point
  std::vector<uint32_t> blocks_;  // the block of each interval
};

// The character standing for a block in a mapped text.
uint32_t block_character(uint32_t block);

struct ReducedPattern {
  std::string pattern;  // the rewritten pattern, searched in alphabet->map(text)
  std::shared_ptr<const RuleAlphabet> alphabet;
  // How many instructions the pattern as written would compile to, estimated from the size of
  // each of its classes and the number of copies the pattern makes of them.
  int64_t written_program_size = 0;
};

// The pattern over its own alphabet, when it has a Unicode property class (\p, \P) to shrink.
// None for any other pattern, and for whatever is not read with certainty (\Q, \C, a pattern
// that does not compile): the caller then compiles the pattern as written, which also gives the
// engine's own error.
std::optional<ReducedPattern> reduce_rule_pattern(std::string_view pattern, bool ignore_case);

}  // namespace km::model
