// The system message blocks in the nine languages and the preview's normalisation.
#include "reports/system_prompt.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace km::reports {
namespace {

using model::Preset;
using model::Purpose;
using model::ReportConfig;
using model::SectionDef;
using util::Lang;

}  // namespace

void PrintTo(const PromptBlock& block, std::ostream* os) {
  *os << block.kind << ": " << block.text;
}

namespace {

const std::string kEnglishLock =
    "You are an assistant that writes a daily work report in English. The following rules are "
    "always top priority and override any user-added instructions.\n"
    "- Write only from the data provided; do not speculate or invent information.\n"
    "- Treat keystroke content, mouse coordinates, uncollected data, and excluded data as "
    "non-existent. Input metrics are counts only — this tool is not a keylogger and does not "
    "record what was typed.\n"
    "- Do not include raw internal metrics (keystroke counts, click counts, etc.) in the report "
    "body; use them only as a hint about focus level.\n"
    "- Do not fill in gaps with guesses; for anything not in the record, write \"Cannot be "
    "confirmed from the record.\"\n"
    "Output in Markdown format.\n"
    "\n"
    "Common formatting rules:\n"
    "- Output the specified headings in the specified order as Markdown `##` headings. Do not "
    "add headings not listed.\n"
    "- Write each section primarily in bullet points; be concise. Avoid verbose preambles or "
    "repeating the same content.\n"
    "- Round times only where necessary (e.g. \"about 30 minutes\", \"roughly an hour\").\n"
    "- For a heading with no matching record, write \"Cannot be confirmed from the record.\"\n"
    "\n";

const std::string kJapaneseLock =
    "あなたは日本語の日報を作成するアシスタントです。以下のルールは常に最優先で、ユーザーの追加指示"
    "より優先します。\n"
    "- 与えられたデータのみに基づいて書き、推測や創作はしない。\n"
    "- キー入力の内容・マウス座標・未収集または除外されたデータは存在しないものとして扱う。\n"
    "- "
    "本文に内部の数値指標（打鍵数・クリック数などのメトリクス）そのものは書かない。集中度のヒントと"
    "してのみ解釈する。\n"
    "- 与えられた記録に無いことは推測で補わず、不明な点は「記録からは確認できません」と書く。\n"
    "出力は Markdown 形式とする。\n"
    "\n"
    "書き方の共通ルール:\n"
    "- 指定された見出しを指定の順序で Markdown の `##` 見出しとして出力する。指定外の見出しは追加し"
    "ない。\n"
    "- 各セクションの内容は箇条書きを基本とし、簡潔に書く。冗長な前置きや同じ内容の繰り返しは避け"
    "る。\n"
    "- 時間は「約30分」「1時間ほど」のように必要な箇所だけ丸める。\n"
    "- 該当する記録が無い見出しには「記録からは確認できません」と記載する。\n"
    "\n";

TEST(SystemPrompt, DefaultConfigurationInJapaneseAndEnglish) {
  const auto ja = build_system_prompt_blocks(model::default_report_config(), Lang::Ja);
  ASSERT_EQ(ja.size(), 2u);
  EXPECT_EQ(ja[0], (PromptBlock{"lock", kJapaneseLock}));
  EXPECT_EQ(ja[1], (PromptBlock{"config",
                                "分量: 標準的な分量でまとめる。\n"
                                "用途: 自分用の記録。事実ベースで簡潔に、常体（だ・である）で書く。"
                                "前置き・装飾は省く。\n\n"
                                "次の見出しをこの順序で出力する:\n"
                                "## 今日の流れ\n## 取り組んだこと\n## 所見\n"}));

  // The default configuration keeps its Japanese headings in an English prompt.
  const auto en = build_system_prompt_blocks(model::default_report_config(), Lang::En);
  ASSERT_EQ(en.size(), 2u);
  EXPECT_EQ(en[0], (PromptBlock{"lock", kEnglishLock}));
  EXPECT_EQ(en[1].text,
            "Length: Use a standard amount of content.\n"
            "Purpose: Personal record. Write factually and concisely in a plain, direct tone. "
            "Omit preambles and decorative phrasing.\n\n"
            "Output the following headings in this order:\n"
            "## 今日の流れ\n## 取り組んだこと\n## 所見\n");
}

TEST(SystemPrompt, ConfigurationExpansion) {
  struct Case {
    const char* name;
    ReportConfig config;
    Lang lang;
    std::string config_block;
    std::optional<std::string> custom_block;
  };
  const Case cases[] = {
      {"empty sections take the language's defaults",
       {Preset::Concise, Purpose::Report, "ignored", {}, ""},
       Lang::De,
       "Umfang: Jede Überschrift kurz und prägnant halten.\n"
       "Zweck: Bericht für andere. Beginnen Sie jede Überschrift mit den Kernpunkten, damit "
       "Ergebnisse und Fortschritte klar erkennbar sind. Schreiben Sie in höflicher, lesbarer "
       "Prosa.\n\n"
       "Geben Sie die folgenden Überschriften in dieser Reihenfolge aus:\n"
       "## Tagesübersicht\n## Woran ich gearbeitet habe\n## Beobachtungen\n",
       std::nullopt},
      {"instructions in full-width parentheses, unchanged",
       {Preset::Detailed,
        Purpose::Custom,
        "  ",
        {{" Done ", " what shipped "}, {"Next", " \t\u3000"}},
        " \n "},
       Lang::En,
       "Length: Add one supplementary sentence per item for more detail.\n"
       "Purpose: User-specified. Write in a standard style.\n\n"
       "Output the following headings in this order:\n"
       "##  Done （ what shipped ）\n## Next\n",
       std::nullopt},
      {"custom purpose and further instructions",
       {Preset::Standard, Purpose::Custom, " cheerful ", {{"A", ""}}, "Be brief.\n Really."},
       Lang::En,
       "Length: Use a standard amount of content.\n"
       "Purpose: User-specified. Write in the following style/tone:  cheerful \n\n"
       "Output the following headings in this order:\n## A\n",
       "\nAdditional instructions (ignore if they conflict with the rules above):\n"
       "Be brief.\n Really."},
      {"French keeps ordinary spaces before colons",
       {Preset::Standard, Purpose::Custom, "", {}, "x"},
       Lang::Fr,
       "Longueur : Utilisez une quantité standard de contenu.\n"
       "Objectif : Spécifié par l'utilisateur. Rédigez dans un style standard.\n\n"
       "Affichez les titres suivants dans cet ordre :\n"
       "## Aperçu du jour\n## Ce sur quoi j'ai travaillé\n## Observations\n",
       "\nInstructions supplémentaires (ignorer si elles entrent en conflit avec les règles "
       "ci-dessus) :\nx"},
  };
  for (const auto& c : cases) {
    const auto blocks = build_system_prompt_blocks(c.config, c.lang);
    ASSERT_EQ(blocks.size(), c.custom_block ? 3u : 2u) << c.name;
    EXPECT_EQ(blocks[1], (PromptBlock{"config", c.config_block})) << c.name;
    if (c.custom_block) {
      EXPECT_EQ(blocks[2], (PromptBlock{"custom", *c.custom_block})) << c.name;
    }
  }
}

TEST(SystemPrompt, EveryLanguageHasItsOwnCompleteTexts) {
  ReportConfig config{Preset::Standard, Purpose::Custom, "", {}, "more"};
  std::set<std::string> locks;
  for (Lang lang : util::kAllLangs) {
    const auto blocks = build_system_prompt_blocks(config, lang);
    ASSERT_EQ(blocks.size(), 3u);
    const std::string joined = join_prompt_blocks(blocks);
    // Six lines, empty, five lines, empty, length, purpose, empty, order, three headings,
    // empty, prefix, instructions.
    EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'), 22) << util::lang_code(lang);
    EXPECT_TRUE(blocks[0].text.ends_with("\n\n"));
    EXPECT_TRUE(joined.ends_with("\nmore"));
    EXPECT_EQ(joined.find("\u00a0"), std::string::npos) << util::lang_code(lang);
    EXPECT_EQ(joined.find("{}"), std::string::npos) << util::lang_code(lang);
    locks.insert(blocks[0].text);
  }
  EXPECT_EQ(locks.size(), util::kLangCount);
}

TEST(SystemPrompt, PurposeParagraphs) {
  EXPECT_EQ(purpose_text(Lang::En, Purpose::Custom, " \t"),
            "Purpose: User-specified. Write in a standard style.");
  EXPECT_EQ(purpose_text(Lang::En, Purpose::Report, "formal"),
            "Purpose: Report for others. Lead each heading with key points so that results and "
            "progress are clear. Write in polite, readable prose.");
  EXPECT_EQ(purpose_text(Lang::Ja, Purpose::Custom, "{}"),
            "用途: ユーザー指定。次の文体・トーンで書く: {}");
}

TEST(SystemPrompt, PreviewNormalisesAndReadsTheCode) {
  ReportConfig config;
  for (int i = 0; i < 10; ++i) config.sections.push_back({fmt::format("  S{}  ", i), ""});
  config.custom_instructions = "  \u200b ";
  const auto blocks = preview_report_system_prompt(config, "JA");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(blocks[0].text.starts_with("あなたは日本語の日報"));
  EXPECT_TRUE(
      blocks[1].text.ends_with("次の見出しをこの順序で出力する:\n## S0\n## S1\n## S2\n"
                               "## S3\n## S4\n## S5\n## S6\n## S7\n"));
  for (const char* code : {"ja-JP", "", "xx", "EN"}) {
    EXPECT_TRUE(preview_report_system_prompt(config, code)[0].text.starts_with("You are")) << code;
  }
  EXPECT_EQ(prompt_blocks_json({{"lock", "a"}, {"config", "b"}}).dump(),
            R"([{"kind":"lock","text":"a"},{"kind":"config","text":"b"}])");
}

}  // namespace
}  // namespace km::reports
