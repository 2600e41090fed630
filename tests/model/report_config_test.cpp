#include "model/report_config.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/settings_seed.h"
#include "support/db_fixture.h"

namespace km::model {
namespace {

using km::testing::must;

TEST(ReportConfig, DefaultReadsBackAndWritesTheSeededTextByteForByte) {
  const ReportConfig config = default_report_config();
  EXPECT_EQ(must(report_config_to_json(config)), storage::kDefaultReportConfig);
  EXPECT_EQ(must(deserialize_report_config(storage::kDefaultReportConfig)), config);
  EXPECT_EQ(config.preset, Preset::Standard);
  EXPECT_EQ(config.purpose, Purpose::Record);
  EXPECT_EQ(config.sections,
            (std::vector<SectionDef>{{"今日の流れ", ""}, {"取り組んだこと", ""}, {"所見", ""}}));
  EXPECT_EQ(clone_report_config(config), config);
}

TEST(ReportConfig, ReadsOtherFormsAndDropsUnknownMembers) {
  struct Case {
    const char* text;
    ReportConfig config;
  };
  const Case cases[] = {
      {R"( {"custom_instructions":"c","sections":[],"purpose_instruction":"p","purpose":"custom",)"
       R"("preset":"detailed","future":{"x":1}} )",
       {Preset::Detailed, Purpose::Custom, "p", {}, "c"}},
      {R"(["concise","report","",[["T","I"],{"instruction":"","title":"U","x":0}],""])",
       {Preset::Concise, Purpose::Report, "", {{"T", "I"}, {"U", ""}}, ""}},
      {R"({"preset":{"standard":null},"purpose":{"record":null},"purpose_instruction":"",)"
       R"("sections":[{"title":"a\"b\\c\nd","instruction":"\t"}],"custom_instructions":""})",
       {Preset::Standard, Purpose::Record, "", {{"a\"b\\c\nd", "\t"}}, ""}},
  };
  for (const auto& c : cases) {
    auto config = deserialize_report_config(c.text);
    ASSERT_TRUE(config) << c.text << ": " << config.error().detail;
    EXPECT_EQ(*config, c.config) << c.text;
    // Written back: canonical members only, and the same record once more.
    const std::string text = must(report_config_to_json(*config));
    EXPECT_EQ(text.find("future"), std::string::npos);
    EXPECT_EQ(must(deserialize_report_config(text)), *config);
  }
  EXPECT_EQ(
      must(report_config_to_json({Preset::Concise, Purpose::Custom, "p\"", {{"a\nb", "\\"}}, "x"})),
      R"({"preset":"concise","purpose":"custom","purpose_instruction":"p\"",)"
      R"("sections":[{"title":"a\nb","instruction":"\\"}],"custom_instructions":"x"})");
}

TEST(ReportConfig, ArgumentValuesReadLikeStoredTexts) {
  EXPECT_EQ(must(report_config_from_json(nlohmann::json::parse(storage::kDefaultReportConfig))),
            default_report_config());
  auto missing = report_config_from_json(nlohmann::json::parse(R"({"preset":"standard"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail, "missing field `purpose`");
}

TEST(ReportConfig, RefusesIncompleteOrMalformedRecords) {
  const std::string base =
      R"("purpose":"record","purpose_instruction":"","sections":[],"custom_instructions":"")";
  const std::string cases[] = {
      "{" + base + "}",  // no preset
      R"({"preset":"Standard",)" + base + "}",
      R"({"preset":"standard","preset":"standard",)" + base + "}",
      R"({"preset":"standard","purpose":"record","purpose_instruction":"","sections":[]})",
      R"({"preset":"standard","purpose":"record","purpose_instruction":null,"sections":[],)"
      R"("custom_instructions":""})",
      R"({"preset":"standard","purpose":"record","purpose_instruction":"","sections":{},)"
      R"("custom_instructions":""})",
      R"({"preset":"standard","purpose":"record","purpose_instruction":"",)"
      R"("sections":[{"title":"t"}],"custom_instructions":""})",
      R"({"preset":"standard","purpose":"record","purpose_instruction":"",)"
      R"("sections":[["t"]],"custom_instructions":""})",
      R"({"preset":"standard","purpose":"record","purpose_instruction":"",)"
      R"("sections":[["t","i","x"]],"custom_instructions":""})",
      R"(["standard","record","",[]])",
      R"(["standard","record","",[],"",""])",
      "{}",
      "null",
      "{\"preset\":\"standard\"," + base + "} x",
      "not json",
  };
  for (const auto& text : cases) {
    auto config = deserialize_report_config(text);
    EXPECT_FALSE(config) << text;
    if (!config) {
      EXPECT_EQ(config.error().kind, ErrorKind::Serialization);
    }
  }
  EXPECT_EQ(deserialize_report_config("{" + base + "}").error().detail, "missing field `preset`");
}

TEST(ReportConfig, DefaultSectionsByLanguage) {
  EXPECT_EQ(default_sections(util::Lang::Ja), default_report_config().sections);
  EXPECT_EQ(default_sections(util::Lang::Fr),
            (std::vector<SectionDef>{
                {"Aperçu du jour", ""}, {"Ce sur quoi j'ai travaillé", ""}, {"Observations", ""}}));
  EXPECT_EQ(default_sections(util::Lang::Pt)[2].title, "Observações");
}

TEST(CloneReportConfig, CleansTrimsAndCutsTexts) {
  struct Case {
    std::string text;
    size_t limit;
    std::string normalized;
  };
  const Case cases[] = {
      {"  plain  ", 200, "plain"},
      {"a\r\nb\tc\x01\x7f", 1000, "a\nb\tc"},
      {"\u200Bx\u200F\u2028\u202Ey\u2060\u2064\uFEFF\u0085", 200, "xy"},
      {"\u3000\u3000見出し\u3000", 40, "見出し"},
      {"\u200B  \u200B", 40, ""},
      {std::string(50, 'a'), 40, std::string(40, 'a')},
      {[] {
         std::string cjk;
         for (int i = 0; i < 40; ++i) cjk += "漢";
         return cjk;
       }(),
       40,
       [] {
         std::string cjk;
         for (int i = 0; i < 40; ++i) cjk += "漢";
         return cjk;
       }()},
      {std::string(39, 'a') + " b", 40, std::string(39, 'a') + " "},
      {"x\u00A0", 40, "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_config_text(c.text, c.limit), c.normalized) << c.text;
  }
}

TEST(CloneReportConfig, KeepsTheFirstEightTitledSections) {
  ReportConfig config{Preset::Detailed, Purpose::Custom, std::string(300, 'p'), {}, "line\r\nnext"};
  config.sections.push_back({"  ", "dropped although it has an instruction"});
  config.sections.push_back({"\u200B", "dropped too"});
  for (int i = 1; i <= 9; ++i) config.sections.push_back({"S" + std::to_string(i), " i "});
  const ReportConfig original = config;

  const ReportConfig cleaned = clone_report_config(config);
  EXPECT_EQ(config, original);
  EXPECT_EQ(cleaned.preset, Preset::Detailed);
  EXPECT_EQ(cleaned.purpose, Purpose::Custom);
  EXPECT_EQ(cleaned.purpose_instruction, std::string(200, 'p'));
  EXPECT_EQ(cleaned.custom_instructions, "line\nnext");
  ASSERT_EQ(cleaned.sections.size(), 8u);
  EXPECT_EQ(cleaned.sections.front(), (SectionDef{"S1", "i"}));
  EXPECT_EQ(cleaned.sections.back().title, "S8");

  ReportConfig all_blank = original;
  all_blank.sections = {{"", "x"}, {" ", ""}};
  EXPECT_TRUE(clone_report_config(all_blank).sections.empty());
}

}  // namespace
}  // namespace km::model
