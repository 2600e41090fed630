// A pattern searched over its small alphabet must answer as the pattern as written: every
// pattern of the table against every text, the bounded compiler (which shrinks a pattern with
// property classes) against the engine alone.
#include "model/rule_alphabet.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "model/rule_regex.h"

namespace km::model {
namespace {

const std::vector<std::string> kPatterns = {
    R"(^[\pL\pN ]{1,60} - Figma$)",
    R"(\pL+)",
    R"(^\pL{2,5}$)",
    R"([^\pL\s]+)",
    R"(\PL{3})",
    R"(\p{Greek}+|\p{Han})",
    R"(\p{^Greek}x)",
    R"([]\pL]{2})",
    R"([^]\pN]a)",
    R"([[:alpha:]\pN]{4}z)",
    R"(\pL(?i)k\pN)",
    R"((?i:s)\pLK)",
    R"((?i)k(?-i)k\pN)",
    R"(\pN(?i:é)\pL)",
    R"(\pL.\pL)",
    R"((?s)\pL.\pL)",
    R"((?s:.)\pN)",
    R"(\pN\x{e9}|\pN\x{E000})",
    R"(\pL\351)",
    R"(\b\pL+\b)",
    R"((?m)^\pL+$)",
    R"(\w+\pN|\W\pN)",
    R"((?i)\w\pN)",
    R"(\d\D\s\S\pL)",
    R"((?P<name>\pL+) \| Slack)",
    R"((?i)(?P<ks>\pL+)(?P<sk>k))",
    R"((?:\pL|\pN){3})",
    R"([\p{Hiragana}\p{Katakana}ー]+)",
    R"(\pL[\x{1F600}-\x{1F64F}])",
    R"(\pS|\pP{2})",
    R"((?i)^(?:会議|打ち合わせ|ミーティング|定例|振り返り|面談)[\pL\pN ]{0,40}$)",
};

const std::vector<std::string> kTexts = {
    "Design board - Figma",
    "Design_board - Figma",
    "設計 レビュー 2 - Figma",
    "Ωμέγα alpha 漢字",
    "\u212a\u017f Kelvin k K s S \u00e9\u00c9",
    "naïve café 42",
    "e\u0301 combining",
    "ab\ncd\nαβ",
    "\ue000\ue001 private use \U000F0000",
    "😀 emoji 😁x",
    "invalid \xff\xfe bytes a1",
    "カタカナー ひらがな",
    "general | Slack",
    "",
    "a1b2 ٣ Ⅷ",
    "!?¿¡ «quoted» ½",
    "定例 週次",
    "振り返り 2 月",
};

TEST(RuleAlphabet, ShrunkPatternsMatchAsWritten) {
  for (const auto& pattern : kPatterns) {
    for (bool ignore_case : {false, true}) {
      auto plain = build_rule_regex(MatchType::Regex, pattern, ignore_case);
      auto bounded = build_bounded_rule_regex(MatchType::Regex, pattern, ignore_case);
      ASSERT_TRUE(plain) << pattern;
      ASSERT_TRUE(bounded) << pattern << ": " << bounded.error().detail;
      EXPECT_TRUE(bounded->alphabet()) << pattern << " was not shrunk";
      for (const auto& text : kTexts) {
        EXPECT_EQ(bounded->search(text), plain->search(text))
            << pattern << (ignore_case ? " (ignoring case)" : "") << " on \"" << text << "\"";
      }
    }
  }
}

std::string utf8(uint32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  if (c < 0x10000) {
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  }
  return {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

// A literal beside a property class matches what the engine's case folding matches, in the
// scripts with case and at the characters whose folds cross blocks or take three members (the
// Kelvin, ohm and angstrom signs, long s, sharp s, dotted and dotless i, final sigma, the theta
// and kappa symbols, title-case digraphs, Cherokee, Deseret).
TEST(RuleAlphabet, ALiteralMatchesWhatTheEnginesFoldingMatches) {
  std::vector<uint32_t> characters = {
      'K',    'k',    'S',    's',    'I',    'i',    0x212A,  0x017F,  0x00DF, 0x1E9E,
      0x0130, 0x0131, 0x2126, 0x212B, 0x00B5, 0x03C2, 0x03D1,  0x03F4,  0x03F0, 0x01C4,
      0x01C5, 0x01C6, 0x1FBC, 0x1FB3, 0x13A0, 0xAB70, 0x10400, 0x10428, 0x65E5, 0xFB00};
  for (uint32_t c = 0xC0; c < 0x180; ++c) characters.push_back(c);
  for (uint32_t c = 0x386; c < 0x3D0; ++c) characters.push_back(c);
  for (uint32_t literal : characters) {
    const std::string pattern = "\\pN" + utf8(literal);
    for (bool ignore_case : {false, true}) {
      auto plain = build_rule_regex(MatchType::Regex, pattern, ignore_case);
      auto bounded = build_bounded_rule_regex(MatchType::Regex, pattern, ignore_case);
      if (!plain) continue;  // not a character the engine takes in a pattern
      ASSERT_TRUE(bounded) << pattern;
      for (uint32_t other : characters) {
        const std::string text = "1" + utf8(other);
        EXPECT_EQ(bounded->search(text), plain->search(text))
            << std::hex << "U+" << literal << " on U+" << other
            << (ignore_case ? " (ignoring case)" : "");
      }
    }
  }
}

// The size of the pattern as written is estimated from its classes, without building it; the
// estimate is what the bound is held to.
TEST(RuleAlphabet, EstimatesTheSizeOfThePatternAsWritten) {
  for (const std::string pattern : {R"(^[\pL\pN ]{1,60} - Figma$)", R"(\pL{300}x1)",
                                    R"((?:\pL|\pN){20})", R"(\p{Han}{2,50}\pL)"}) {
    auto reduced = reduce_rule_pattern(pattern, true);
    ASSERT_TRUE(reduced) << pattern;
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_max_mem(int64_t{1} << 30);
    const RE2 written(pattern, options);
    ASSERT_TRUE(written.ok()) << pattern;
    EXPECT_NEAR(static_cast<double>(reduced->written_program_size), written.ProgramSize(),
                written.ProgramSize() * 0.1)
        << pattern;
    const RE2 shrunk(reduced->pattern, options);
    EXPECT_LT(shrunk.ProgramSize() * 20, written.ProgramSize()) << reduced->pattern;
  }
}

// Only patterns with property classes are rewritten; what is not read with certainty is
// compiled as written, and a bad pattern keeps the engine's own error.
TEST(RuleAlphabet, LeavesOtherPatternsAsWritten) {
  for (const std::string pattern : {"Figma", "^(?:github\\.com)$", "\\QpL\\E\\pL", "\\C\\pL"}) {
    EXPECT_FALSE(reduce_rule_pattern(pattern, true)) << pattern;
  }
  auto bad = build_bounded_rule_regex(MatchType::Regex, R"(\pL(?=x))", true);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().detail,
            build_rule_regex(MatchType::Regex, R"(\pL(?=x))", true).error().detail);
  EXPECT_FALSE(build_bounded_rule_regex(MatchType::Regex, R"(\p{Nonsense}+)", true));
}

// The ASCII letters whose case folds reach beyond ASCII are the two the reader treats as classes.
TEST(RuleAlphabet, OnlyKAndSFoldBeyondAscii) {
  std::string beyond;
  for (uint32_t c = 0x80; c < 0x3000; ++c) beyond += utf8(c);
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const RE2 folded(std::string("(?i)") + letter);
    EXPECT_EQ(RE2::PartialMatch(beyond, folded), letter == 'k' || letter == 's') << letter;
  }
}

}  // namespace
}  // namespace km::model
