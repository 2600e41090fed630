// The report's user message: the example day byte for byte, work sessions, the text helpers and
// every step of the shrink ladder.
#include "reports/user_prompt.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

#include "reports/generation_plan.h"
#include "support/temp_dir.h"

namespace km::reports {
namespace {

using util::Lang;
using views::DayView;
using views::InputTotals;
using views::kItemEvent;
using views::kItemNote;
using views::TimelineItem;

constexpr int64_t kMidnight = 1748822400;  // 2025-06-02 00:00 UTC
int64_t at(int hour, int minute, int second = 0) {
  return kMidnight + hour * 3600 + minute * 60 + second;
}

TimelineItem event(int64_t start, int64_t end, std::vector<std::string> category,
                   std::optional<std::string> title = std::nullopt) {
  TimelineItem item;
  item.kind = std::string(kItemEvent);
  item.start = start;
  item.end = end;
  item.duration = end - start;
  item.app = "app";
  item.title = std::move(title);
  if (!category.empty()) item.category = std::move(category);
  return item;
}

TimelineItem note(int64_t start, std::string body) {
  TimelineItem item;
  item.kind = std::string(kItemNote);
  item.start = start;
  item.body = std::move(body);
  return item;
}

// The made-up day of the example prompt.
DayView example_day() {
  DayView day;
  day.date = "2025-06-02";
  day.total_active = 22320;
  day.total_span = 27600;
  const std::vector<std::string> dev = {"Work", "Development"};
  const std::vector<std::string> comm = {"Work", "Communication"};
  day.items = {
      event(at(9, 2), at(9, 42), dev, "weekly-summary.md - editor"),
      event(at(9, 45), at(10, 15), dev, "Pull request 42"),
      event(at(10, 18), at(10, 48), dev, "Terminal"),
      event(at(11, 0), at(11, 20), comm, "Team chat"),
      event(at(11, 27), at(12, 5), comm, "Team chat"),
      note(at(12, 10), "Finished the weekly summary"),
  };
  day.by_category = {{"Work/Development", 15000, "#111111"},
                     {"Work/Communication", 3900, "#222222"},
                     {"未分類", 3420, std::nullopt}};
  day.by_app = {{"editor.exe", 10920, std::nullopt}, {"chat.exe", 3900, std::nullopt}};
  day.by_title = {{"weekly-summary.md - editor", 4020, std::nullopt}};
  day.screenshots = {
      {(at(9, 30)) * 1000, "editor.exe", "Editing the report builder module in a code editor."},
      {(at(11, 40)) * 1000 + 999, "chat.exe", "Reading a team discussion about the release plan."}};
  day.input = InputTotals{8421, 1377, 412300};
  day.score = 1.8f;
  day.score_population_seconds = 18900;
  day.score_breakdown = {{"Work/Development", 15000, 2, std::nullopt},
                         {"Work/Communication", 3900, 1, std::nullopt},
                         {"未分類", 3420, std::nullopt, std::nullopt}};
  return day;
}

class UserPrompt : public ::testing::Test {
 protected:
  km::testing::ScopedTimeZone zone{"UTC"};
};

TEST_F(UserPrompt, ExampleDayInEnglishAtLevelZero) {
  const std::string expected =
      "Date: 2025-06-02\n"
      "Active time: 6h 12m / Record span: 7h 40m\n"
      "\n"
      "[Work sessions (chronological — use as primary narrative material)]\n"
      "- 09:02–10:48 ~1h 40m [Work/Development] mainly: weekly-summary.md - editor / Pull "
      "request 42 / Terminal\n"
      "- 11:00–12:05 ~58m [Work/Communication] mainly: Team chat\n"
      "\n"
      "[By category (top)]\n"
      "- Work/Development: 4h 10m\n"
      "- Work/Communication: 1h 5m\n"
      "- 未分類: 57m\n"
      "\n"
      "[By app (top)]\n"
      "- editor.exe: 3h 2m\n"
      "- chat.exe: 1h 5m\n"
      "\n"
      "[Main window titles (top — clues about specific work)]\n"
      "- weekly-summary.md - editor: 1h 7m\n"
      "\n"
      "[Manual notes]\n"
      "- Finished the weekly summary\n"
      "\n"
      "[Screen content inferred from screenshots (chronological — use as narrative material)]\n"
      "- 09:30 editor.exe: Editing the report builder module in a code editor.\n"
      "- 11:40 chat.exe: Reading a team discussion about the release plan.\n"
      "\n"
      "[Input pattern (reference — hint for focus level; do not include raw numbers in the "
      "report body)]\n"
      "keystrokes 8421 times / clicks 1377 times / mouse movement 412300 px\n"
      "\n"
      "[Productivity (values below are computed from user-configured weights; do not invent "
      "new numbers — narrate within this range)]\n"
      "Productivity score: +1.8 / +2.0 (evaluated 5h 15m)\n"
      "- Work/Development [+2]: 4h 10m\n"
      "- Work/Communication [+1]: 1h 5m\n"
      "- 未分類 [excluded]: 57m\n";
  EXPECT_EQ(render_report_prompt(example_day(), Lang::En, kReportShrinkLadder[0]), expected);
}

TEST_F(UserPrompt, JapaneseLabelsAndClockInTheLocalZone) {
  km::testing::ScopedTimeZone tokyo("Asia/Tokyo");
  const std::string text = render_report_prompt(example_day(), Lang::Ja, kReportShrinkLadder[0]);
  EXPECT_TRUE(
      text.starts_with("対象日: 2025-06-02\nアクティブ時間: 6h 12m / 記録範囲: 7h 40m\n\n"
                       "【作業セッション（時系列・これを主な叙述材料にする）】\n"
                       "- 18:02–19:48 約1h 40m [Work/Development] 主に: "))
      << text;
  EXPECT_NE(text.find("\n\n【入力の傾向（参考・集中度のヒント。本文に数値そのものは書かない）】\n"
                      "打鍵 8421 回 / クリック 1377 回 / マウス移動 412300 px\n"),
            std::string::npos);
  EXPECT_TRUE(
      text.ends_with("生産性スコア: +1.8 / +2.0（判定対象 5h 15m）\n"
                     "- Work/Development [+2]: 4h 10m\n- Work/Communication [+1]: 1h 5m\n"
                     "- 未分類 [除外]: 57m\n"));
}

TEST(PromptText, EveryLanguageHasEveryKeyWithItsLineBreaks) {
  for (Lang lang : util::kAllLangs) {
    for (size_t key = 0; key < kReportPromptKeys; ++key) {
      const auto text = report_prompt_text(lang, key);
      EXPECT_FALSE(text.empty()) << util::lang_code(lang) << " " << key;
      const bool before = key == 13 || key == 14 || key == 19;
      const bool after = before || (key == 3 || (key >= 6 && key <= 12));
      EXPECT_EQ(text.front() == '\n', before) << util::lang_code(lang) << " " << key;
      EXPECT_EQ(text.back() == '\n', after) << util::lang_code(lang) << " " << key;
    }
    EXPECT_EQ(report_prompt_text(lang, 5), lang == Lang::Ja ? "約" : "~");
    EXPECT_EQ(report_prompt_text(lang, 18), "px");
    EXPECT_EQ(report_prompt_text(lang, 4).front(), ' ');
  }
  EXPECT_EQ(report_prompt_text(Lang::Fr, 0), "Date :");
  EXPECT_EQ(report_prompt_text(Lang::Zh, 10), "【手动记录的工作区间（按标签合计时间）】\n");
}

TEST(TextHelpers, DurationsClockAndLabels) {
  const std::pair<int64_t, const char*> durations[] = {
      {59, "0m"}, {3599, "59m"}, {3600, "1h 0m"}, {5400, "1h 30m"}, {-5, "0m"}, {90061, "25h 1m"}};
  for (auto [seconds, text] : durations) EXPECT_EQ(format_duration(seconds), text) << seconds;

  km::testing::ScopedTimeZone zone("Europe/Berlin");
  EXPECT_EQ(format_clock(at(7, 5) * 1000 + 999), "09:05");  // summer time, UTC+2
  EXPECT_EQ(format_clock(-1), "00:59");                     // 1969-12-31 23:59:59 UTC

  const std::string title25 = "abcdefghijklmnopqrstuvwxy";
  EXPECT_EQ(truncate_label(title25, std::nullopt), title25);
  EXPECT_EQ(truncate_label(title25, 20), "abcdefghijklmnopqrst…");
  EXPECT_EQ(truncate_label(title25.substr(0, 20), 20), title25.substr(0, 20));
  EXPECT_EQ(truncate_label("日本語のタイトルです", 3), "日本語…");
  EXPECT_EQ(truncate_label("日本語", 3), "日本語");
}

struct SessionCase {
  const char* name;
  std::vector<TimelineItem> items;
  std::vector<std::tuple<std::string, int64_t, int64_t, int64_t>> sessions;  // label, start,
                                                                             // end, seconds
};

TEST(WorkSessions, JoinAbsorbAndMergeAgain) {
  const std::vector<std::string> dev = {"Work", "Development"}, a = {"A"}, b = {"B"}, c = {"C"};
  const SessionCase cases[] = {
      {"gap of ten minutes joins",
       {event(at(10, 0), at(10, 30), dev), event(at(10, 40), at(11, 0), dev)},
       {{"Work/Development", at(10, 0), at(11, 0), 3000}}},
      {"one second more does not",
       {event(at(10, 0), at(10, 30), dev), event(at(10, 40, 1), at(11, 0), dev)},
       {{"Work/Development", at(10, 0), at(10, 30), 1800},
        {"Work/Development", at(10, 40, 1), at(11, 0), 1199}}},
      {"short one goes to the longer neighbour",
       {event(at(9, 0), at(10, 0), a), event(at(10, 0), at(10, 4), b),
        event(at(10, 4), at(10, 34), c)},
       {{"A", at(9, 0), at(10, 4), 3840}, {"C", at(10, 4), at(10, 34), 1800}}},
      {"equal neighbours: the preceding one",
       {event(at(9, 0), at(9, 30), a), event(at(9, 30), at(9, 34), b),
        event(at(9, 34), at(10, 4), c)},
       {{"A", at(9, 0), at(9, 34), 2040}, {"C", at(9, 34), at(10, 4), 1800}}},
      {"first short one goes to the following",
       {event(at(9, 0), at(9, 4), b), event(at(9, 4), at(10, 4), a)},
       {{"A", at(9, 0), at(10, 4), 3840}}},
      {"absorption then the same labels merge",
       {event(at(9, 0), at(9, 30), a), event(at(9, 30), at(9, 34), b),
        event(at(9, 34), at(10, 4), a)},
       {{"A", at(9, 0), at(10, 4), 3840}}},
      {"a lone short session stays",
       {event(at(9, 0), at(9, 2), a)},
       {{"A", at(9, 0), at(9, 2), 120}}},
      {"notes and uncategorised rows",
       {note(at(8, 0), "x"), event(at(9, 0), at(9, 20), {}), event(at(9, 25), at(9, 45), {})},
       {{"", at(9, 0), at(9, 45), 2400}}},
  };
  for (const auto& c : cases) {
    const auto sessions = build_work_sessions(c.items);
    ASSERT_EQ(sessions.size(), c.sessions.size()) << c.name;
    for (size_t i = 0; i < sessions.size(); ++i) {
      const auto& [label, start, end, seconds] = c.sessions[i];
      EXPECT_EQ(sessions[i].label, label) << c.name;
      EXPECT_EQ(sessions[i].start, start) << c.name;
      EXPECT_EQ(sessions[i].end, end) << c.name;
      EXPECT_EQ(sessions[i].seconds, seconds) << c.name;
    }
  }
}

TEST(WorkSessions, AbsorbedTitlesCountForTheTopThree) {
  WorkSession session;
  session.title_seconds = {{"b", 10}, {"a", 10}, {"c", 30}, {"d", 5}};
  EXPECT_EQ(top_session_titles(session), (std::vector<std::string>{"c", "a", "b"}));

  const auto sessions = build_work_sessions({event(at(9, 0), at(9, 30), {"A"}, "one"),
                                             event(at(9, 30), at(9, 34), {"B"}, "two"),
                                             event(at(9, 34), at(9, 40), {"A"}, "two")});
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].title_seconds.at("two"), 600);
}

// The list lines under a heading, up to the next empty line or heading.
std::vector<std::string> rows_under(const std::string& text, std::string_view heading) {
  std::vector<std::string> rows;
  const auto at_heading = text.find(heading);
  if (at_heading == std::string::npos) return rows;
  std::istringstream lines(text.substr(at_heading + heading.size()));
  std::string line;
  while (std::getline(lines, line) && line.starts_with("- ")) rows.push_back(line.substr(2));
  return rows;
}

// A day with more of everything than level 0 shows.
DayView crowded_day() {
  DayView day;
  day.date = "2025-06-02";
  day.items.push_back(event(at(9, 0), at(10, 0), {"A"}, "abcdefghijklmnopqrstuvwxy"));
  for (int i = 0; i < 6; ++i) day.items.push_back(note(at(11, i), fmt::format("note {}", i)));
  for (int i = 0; i < 10; ++i) {
    const int64_t seconds = 1000 - i;
    day.by_app.push_back({fmt::format("app{}", i), seconds, std::nullopt});
    day.by_title.push_back({fmt::format("title{}", i), seconds, std::nullopt});
    day.by_domain.push_back({fmt::format("site{}.example", i), seconds, std::nullopt});
    day.by_timer_tag.push_back({fmt::format("tag{}", i), seconds, std::nullopt});
    day.by_category.push_back({fmt::format("cat{}", i), seconds, std::nullopt});
    day.screenshots.push_back({at(12, i) * 1000, "app", fmt::format("shot {}", i)});
  }
  return day;
}

TEST_F(UserPrompt, EveryLadderLevelShowsItsShare) {
  struct Expect {
    size_t screens, titles, domains, apps, tags, notes;
    const char* label;
  };
  const Expect expected[kShrinkLevels] = {
      {10, 8, 8, 8, 8, 6, "abcdefghijklmnopqrstuvwxy"},
      {8, 8, 8, 8, 8, 6, "abcdefghijklmnopqrstuvwxy"},
      {4, 8, 8, 8, 8, 6, "abcdefghijklmnopqrstuvwxy"},
      {2, 8, 8, 8, 8, 6, "abcdefghijklmnopqrstuvwxy"},
      {1, 8, 8, 8, 8, 6, "abcdefghijklmnopqrstuvwxy"},
      {0, 8, 8, 8, 8, 6, "abcdefghijklmnopqrstuvwxy"},
      {0, 5, 5, 8, 8, 6, "abcdefghijklmnopqrstuvwxy"},
      {0, 3, 3, 8, 8, 6, "abcdefghijklmnopqrstuvwxy"},
      {0, 0, 0, 8, 8, 6, "abcdefghijklmnopqrstuvwxy"},
      {0, 0, 0, 8, 8, 6, "abcdefghijklmnopqrst…"},
      {0, 0, 0, 8, 8, 6, "abcdefghij…"},
      {0, 0, 0, 5, 5, 6, "abcdefghij…"},
      {0, 0, 0, 3, 3, 6, "abcdefghij…"},
      {0, 0, 0, 3, 3, 5, "abcdefghij…"},
      {0, 0, 0, 3, 3, 2, "abcdefghij…"},
      {0, 0, 0, 3, 3, 0, "abcdefghij…"},
  };
  const DayView day = crowded_day();
  for (size_t level = 0; level < kShrinkLevels; ++level) {
    const std::string text = render_report_prompt(day, Lang::En, kReportShrinkLadder[level]);
    const Expect& e = expected[level];
    SCOPED_TRACE(fmt::format("level {}", level));
    EXPECT_EQ(rows_under(text, "use as narrative material)]\n").size(), e.screens);
    EXPECT_EQ(text.find("[Screen content") != std::string::npos, e.screens > 0);
    EXPECT_EQ(rows_under(text, "specific work)]\n").size(), e.titles);
    EXPECT_EQ(text.find("[Main window titles") != std::string::npos, e.titles > 0);
    EXPECT_EQ(rows_under(text, "browsed sites)]\n").size(), e.domains);
    EXPECT_EQ(rows_under(text, "[By app (top)]\n").size(), e.apps);
    EXPECT_EQ(rows_under(text, "(total time by tag)]\n").size(), e.tags);
    EXPECT_EQ(rows_under(text, "[By category (top)]\n").size(), 8u);
    const auto notes = rows_under(text, "[Manual notes]\n");
    EXPECT_EQ(notes.size(), e.notes);
    EXPECT_EQ(text.find("[Manual notes]\n(none)\n") != std::string::npos, e.notes == 0);
    EXPECT_NE(text.find(fmt::format("[A] mainly: {}\n", e.label)), std::string::npos);
  }
}

TEST_F(UserPrompt, ScreenshotChoiceKeepsFirstAndLast) {
  const DayView day = crowded_day();
  auto shown = [&](size_t level) {
    std::vector<std::string> rows =
        rows_under(render_report_prompt(day, Lang::En, kReportShrinkLadder[level]),
                   "use as narrative material)]\n");
    for (auto& row : rows) row = row.substr(row.size() - 1);
    return rows;
  };
  EXPECT_EQ(shown(1), (std::vector<std::string>{"0", "1", "2", "3", "5", "6", "7", "9"}));
  EXPECT_EQ(shown(2), (std::vector<std::string>{"0", "3", "6", "9"}));
  EXPECT_EQ(shown(3), (std::vector<std::string>{"0", "9"}));
  EXPECT_EQ(shown(4), (std::vector<std::string>{"0"}));
}

TEST_F(UserPrompt, SparseDaysAndOddRows) {
  DayView day;
  day.date = "2025-06-02";
  EXPECT_EQ(render_report_prompt(day, Lang::En, kReportShrinkLadder[0]),
            "Date: 2025-06-02\nActive time: 0m / Record span: 0m\n\n"
            "[By category (top)]\n\n[By app (top)]\n\n[Manual notes]\n(none)\n");

  day.by_timer_tag = {{"", 1200, std::nullopt}};
  day.screenshots = {{at(9, 0) * 1000, std::nullopt, "Reading."}};
  day.items = {note(at(9, 0), "line one\nline two")};
  day.score = -0.5f;
  day.score_population_seconds = 600;
  day.score_breakdown = {{"Zero", 600, 0, std::nullopt}, {"Free", 60, std::nullopt, std::nullopt}};
  const std::string text = render_report_prompt(day, Lang::En, kReportShrinkLadder[0]);
  EXPECT_NE(text.find("(total time by tag)]\n- : 20m\n\n"), std::string::npos);
  EXPECT_NE(text.find("[Manual notes]\n- line one\nline two\n"), std::string::npos);
  EXPECT_NE(text.find("\n- 09:00 : Reading.\n"), std::string::npos);
  EXPECT_NE(text.find("Productivity score: -0.5 / +2.0 (evaluated 10m)\n- Zero [+0]: 10m\n"
                      "- Free [excluded]: 1m\n"),
            std::string::npos);
  EXPECT_EQ(text.find("[Input pattern"), std::string::npos);
  EXPECT_EQ(text.find("[Work sessions"), std::string::npos);
}

TEST_F(UserPrompt, TheShrinkerWalksTheLadderOnceAndStops) {
  const DayView day = crowded_day();
  const ReportRunSettings settings;
  GenerationPlan plan = make_generation_plan(day, settings, Lang::En);
  const auto first = current_report_prompt(plan);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].role, "system");
  EXPECT_TRUE(first[0].content.starts_with("You are an assistant that writes"));
  EXPECT_EQ(first[1].role, "user");
  EXPECT_EQ(first[1].content, render_report_prompt(day, Lang::En, kReportShrinkLadder[0]));
  for (size_t call = 1; call <= 15; ++call) {
    auto next = shrink_report_prompt(plan);
    ASSERT_TRUE(next) << call;
    EXPECT_EQ((*next)[0], first[0]);
    EXPECT_EQ((*next)[1].content, render_report_prompt(day, Lang::En, kReportShrinkLadder[call]));
  }
  EXPECT_FALSE(shrink_report_prompt(plan));
  EXPECT_FALSE(shrink_report_prompt(plan));
  EXPECT_EQ(plan.level, kShrinkLevels);
}

// The engine's side of the protocol: shrink while the messages exceed the budget.
std::optional<size_t> level_that_fits(GenerationPlan plan, size_t budget) {
  auto size = [](const std::vector<PromptMessage>& messages) {
    size_t total = 0;
    for (const auto& m : messages) total += m.content.size();
    return total;
  };
  auto messages = current_report_prompt(plan);
  while (size(messages) > budget) {
    auto next = shrink_report_prompt(plan);
    if (!next) return std::nullopt;
    messages = std::move(*next);
  }
  return plan.level;
}

TEST_F(UserPrompt, EachBudgetIsMetByTheFirstLevelSmallEnough) {
  const DayView day = crowded_day();
  const ReportRunSettings settings;
  const GenerationPlan plan = make_generation_plan(day, settings, Lang::En);
  std::vector<size_t> sizes;
  for (const auto& level : kReportShrinkLadder) {
    sizes.push_back(plan.system_prompt.size() + render_report_prompt(day, Lang::En, level).size());
  }
  for (size_t level = 1; level < kShrinkLevels; ++level) {
    ASSERT_LT(sizes[level], sizes[level - 1]) << "level " << level << " takes nothing away";
    EXPECT_EQ(level_that_fits(plan, sizes[level]), level);
    EXPECT_EQ(level_that_fits(plan, sizes[level - 1] - 1), level);
  }
  EXPECT_EQ(level_that_fits(plan, sizes.back() - 1), std::nullopt);
}

}  // namespace
}  // namespace km::reports
