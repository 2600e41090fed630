#include "llm/validators.h"

#include <gtest/gtest.h>

#include <string>

namespace km::llm {
namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string reason(const Validation& result) { return result ? "" : result.error().reason; }

TEST(ReportMarkdown, LengthHeadingAndLetters) {
  const std::string heading = "## 今日\n";  // 6 characters
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      // Counted in characters: 6 + 93 kana = 99.
      {heading + repeat("あ", 93), "本文が短すぎます（99字 < 100字）"},
      {heading + repeat("あ", 94), ""},
      // Line breaks and spaces count.
      {"## ・・\n" + repeat(" \n", 47), "本文が記号・空白のみです"},
      {"# 見出し\n" + repeat("漢", 100), "見出し行（## 〜）が含まれていません"},
      {"##   \n## \t\n" + repeat("字", 100), "見出し行（## 〜）が含まれていません"},
      // Indented with spaces or U+3000, deeper levels, no space after the signs.
      {"\u3000 ### まとめ\n" + repeat("字", 100), ""},
      {"####要約\r\n" + repeat("字", 100), ""},
      {"## ・・・\n" + repeat("。", 100), "本文が記号・空白のみです"},
      {"## ・・・\n" + repeat("。", 100) + "7", ""},
      {"## ・・・\n" + repeat("。", 100) + "é", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reason(validate_report_markdown(c.text)), c.reason) << c.text;
  }
}

TEST(VisionNote, TrimmedCharacterCount) {
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"  漢字漢字 \u3000", "注記が短すぎます（4字 < 5字）"},
      {"漢字漢字漢", ""},
      {"\n a\nb\nc \n", ""},
      {"", "注記が短すぎます（0字 < 5字）"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(validate_vision_note(c.text)), c.reason) << c.text;
}

TEST(JsonArray, CutBetweenFirstOpenAndLastClose) {
  struct Case {
    std::string text;
    bool accepted;
    std::string reason_prefix;
  };
  const Case cases[] = {
      {"```json\n[{\"name\": \"開発\"}]\n```", true, ""},
      {"候補です: [1, 2] 以上。", true, ""},
      {"] then [", false, "応答から JSON 配列を抽出できませんでした"},
      {"no brackets", false, "応答から JSON 配列を抽出できませんでした"},
      {"[1, 2] and later [see note]", false, "JSON 配列の解析に失敗しました: "},
  };
  for (const auto& c : cases) {
    auto result = extract_json_array(c.text);
    EXPECT_EQ(result.has_value(), c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_TRUE(reason(result).starts_with(c.reason_prefix)) << reason(result);
    }
  }
  EXPECT_TRUE(accept_any_answer(""));
}

}  // namespace
}  // namespace km::llm
