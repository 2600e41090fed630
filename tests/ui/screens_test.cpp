// The screens in the real window against a database filled by a fixture: a day with windows,
// pages, away time, a note, a timer session and two screenshot files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/database.h"
#include "support/activity_db.h"
#include "support/db_fixture.h"
#include "support/test_images.h"
#include "ui/desktop_session.h"
#include "ui/desktop_user.h"
#include "ui/page_driver.h"
#include "ui/x_display.h"
#include "util/device.h"

namespace km::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Yesterday: recent enough for the screenshot retention to keep its images.
int64_t day_start() {
  int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  return (now / 86400 - 1) * 86400;
}
const std::string kDay = [] {
  std::time_t t = day_start();
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&t));
  return std::string(text);
}();
int64_t at(int hour, int minute) { return day_start() + hour * 3600 + minute * 60; }

class ScreensTest : public ::testing::Test {
 protected:
  ScreensTest() : out_dir_("/tmp/kmui-" + std::to_string(getpid())) {
    std::filesystem::create_directories(out_dir_);
  }
  ~ScreensTest() override { std::filesystem::remove_all(out_dir_); }

  sqlite::Connection open() { return must(model::open_database(session_.app_data())); }

  void run_sql(const std::string& sql) { must(open().run(sql)); }

  void set_setting(const std::string& key, const std::string& value) {
    auto conn = open();
    must(
        conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 std::string_view(key), std::string_view(value)));
  }

  void add_event(const std::string& bucket, int64_t start, int64_t end, const std::string& data) {
    auto conn = open();
    must(
        conn.run("INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)",
                 std::string_view(bucket), start, end, std::string_view(data)));
  }

  // The fixture day of this computer.
  void fill_day() {
    std::string device = util::device_name();
    auto conn = open();
    for (auto [prefix, type] : {std::pair{"kestrowmark-window_", "currentwindow"},
                                {"kestrowmark-afk_", "afkstatus"},
                                {"kestrowmark-web_", "web.tabs"}}) {
      must(conn.run(
          "INSERT INTO buckets (id, type, created) VALUES (?1, ?2, '2024-01-01T00:00:00Z')",
          std::string_view(prefix + device), std::string_view(type)));
    }
    set_setting(
        "categories",
        R"([{"path":["Work","Dev"],"rules":[{"field":"app","match_type":"contains","value":"code"}],"color":"#3b82f6","weight":2},)"
        R"({"path":["Chat"],"rules":[{"field":"app","match_type":"contains","value":"slack"}],"color":"#ec4899","weight":-1}])");
    std::string window = "kestrowmark-window_" + device;
    add_event(window, at(9, 0), at(9, 30), window_data("code", "main.cpp"));
    add_event(window, at(9, 30), at(9, 50), window_data("firefox", "Docs"));
    add_event(window, at(10, 0), at(10, 20), window_data("slack", "general"));
    add_event("kestrowmark-web_" + device, at(9, 35), at(9, 45), web_data("docs.example", "Docs"));
    add_event("kestrowmark-afk_" + device, at(9, 0), at(9, 50), afk_data("not-afk"));
    add_event("kestrowmark-afk_" + device, at(9, 50), at(10, 0), afk_data("afk"));
    add_event("kestrowmark-afk_" + device, at(10, 0), at(10, 20), afk_data("not-afk"));
    must(conn.run(
        "INSERT INTO manual_notes (created_at, body, tags) VALUES (?1, 'standup', '[\"team\"]')",
        at(9, 40)));
    must(
        conn.run("INSERT INTO timer_sessions (start, end, tag, note, created_at) "
                 "VALUES (?1, ?2, 'deep', NULL, ?1)",
                 at(11, 0), at(11, 30)));
    for (int minute : {10, 20}) {
      int64_t ms = at(9, minute) * 1000;
      std::string rel = std::string("screenshots/") + kDay + "/" + std::to_string(ms) + ".webp";
      write_webp(session_.app_data() / rel);
      must(conn.run(
          "INSERT INTO screenshots (captured_at, path, scope, monitor, app, title, analysis, "
          "analyzed_at) VALUES (?1, ?2, 'active_window', NULL, 'code', 'main.cpp', ?3, NULL)",
          ms, std::string_view(rel), std::string_view(minute == 10 ? "editing code" : "")));
    }
  }

  void start(const std::string& route = "/") {
    // The first-run tour stays closed over the screens under test.
    set_setting("onboarding_completed", "true");
    std::string failure;
    ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
    page_.go(route);
  }

  void pick_day(const std::string& day = kDay) {
    ASSERT_TRUE(page_.set_value("input[type=date]", day));
    ASSERT_TRUE(
        page_.wait_for("document.querySelector('input[type=date]').value === " + json(day).dump()));
  }

  bool has_command(const std::string& command, const json& args) {
    std::string err = page_.invoke(command, args).value("err", "");
    return err.find("not found") == std::string::npos;
  }

  void save_picture(const std::string& name) {
    XDisplay x(session_.display());
    auto window = x.find("main");
    ASSERT_TRUE(window.has_value());
    std::filesystem::path file = std::filesystem::path(KM_ARTIFACTS_DIR) / name;
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(x.save_png(window->id, file));
  }

  // Answers the program's save dialog by typing the path into it.
  bool answer_dialog(const std::string& path) {
    XDisplay x(session_.display());
    auto window = x.find("main");
    return window && answer_file_dialog(session_.display(), window->id, path, FileDialogKind::Save);
  }

  std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  json settings() { return json::parse(page_.invoke("get_settings").value("ok", "null")); }

  // The screens' buttons and messages are found by their Japanese texts.
  DesktopSession session_{SystemLanguage::kJapanese};
  PageDriver page_{session_};
  std::filesystem::path out_dir_;
};

std::string duration_text(int64_t s) {
  if (s >= 3600) return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m";
  if (s >= 60) return std::to_string(s / 60) + "m";
  return std::to_string(s) + "s";
}

TEST_F(ScreensTest, TheDashboardShowsTheAnalyticsOfEachPeriod) {
  fill_day();
  start("/");
  pick_day();
  const std::string active = "document.querySelector('[data-stat] .km-stat-value')?.textContent";
  for (std::string period : {"day", "week", "month"}) {
    if (period != "day") {
      ASSERT_TRUE(page_.click("[data-period=" + period + "]"));
    }
    json answer = page_.invoke("get_analytics", {{"period", period}, {"date", kDay}});
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    json a = json::parse(answer["ok"].get<std::string>());
    std::string expected = duration_text(a["total_active"]);
    EXPECT_TRUE(page_.wait_for(active + " === " + json(expected).dump()))
        << period << ": " << page_.run("return " + active).dump() << " vs " << expected;
    json apps = page_.run(
        "return [...document.querySelectorAll('[data-list=apps] [data-row]')].map((r) => "
        "r.dataset.row)");
    std::vector<std::string> expected_apps;
    for (const auto& row : a["by_app"]) expected_apps.push_back(row["key"]);
    EXPECT_EQ(apps, json(expected_apps)) << period;
    if (period == "day") save_picture("dashboard.png");
  }
}

// At the smallest size the program is used at, the dashboard's category figures show each path
// whole where there is room (a path cut short shows whole on hover), and the row of figures
// leaves no empty half.
TEST_F(ScreensTest, TheDashboardsCategoryFiguresShowTheirPaths) {
  fill_day();
  set_setting(
      "categories",
      R"([{"path":["Work","Development"],"rules":[{"field":"app","match_type":"contains","value":"code"}],"color":"#3b82f6","weight":2},)"
      R"({"path":["Browsing","Entertainment"],"rules":[{"field":"app","match_type":"contains","value":"firefox"}],"color":"#f59e0b","weight":-1},)"
      R"({"path":["Chat"],"rules":[{"field":"app","match_type":"contains","value":"slack"}],"color":"#ec4899","weight":-1}])");
  start("/");
  {
    XDisplay x(session_.display());
    auto window = x.find("main");
    ASSERT_TRUE(window.has_value());
    x.resize(window->id, 1024, 700);
  }
  ASSERT_TRUE(page_.wait_for("window.innerWidth <= 1024"));
  pick_day();
  const std::string names =
      "[...document.querySelectorAll('.km-stat-value, [data-role=score-breakdown] > span[title]')]";
  ASSERT_TRUE(page_.wait_for(names + ".some((e) => e.textContent === 'Browsing/Entertainment')"));
  json shown = page_.run("return " + names +
                         ".map((e) => [e.title, e.textContent, e.scrollWidth - e.clientWidth])");
  ASSERT_TRUE(shown.is_array()) << shown.dump();
  for (const auto& name : shown) {
    EXPECT_EQ(name[0], name[1]) << shown.dump();
    EXPECT_LE(name[2].get<double>(), 0) << "cut though there is room: " << shown.dump();
  }
  EXPECT_NE(shown.dump().find("\"Work/Development\""), std::string::npos) << shown.dump();
  // Each row of figures reaches the right edge of the row above it.
  json gaps = page_.run(R"(
    const box = document.querySelector('[data-figures]');
    const right = box.getBoundingClientRect().right;
    const rows = new Map();
    for (const card of box.children) {
      const r = card.getBoundingClientRect();
      rows.set(Math.round(r.top), Math.max(rows.get(Math.round(r.top)) ?? 0, r.right));
    }
    return [...rows.values()].map((end) => right - end);
  )");
  ASSERT_TRUE(gaps.is_array() && gaps.size() >= 2) << gaps.dump();
  for (const auto& gap : gaps) EXPECT_LE(gap.get<double>(), 1) << gaps.dump();
  save_picture("dashboard-1024.png");
  page_.run("document.querySelector('[data-role=score-breakdown]').scrollIntoView();");
  save_picture("dashboard-1024-score.png");
}

TEST_F(ScreensTest, TheCsvExportWritesItsFile) {
  fill_day();
  start("/");
  pick_day();
  if (!has_command("get_analytics_scope", json::object())) {
    GTEST_SKIP() << "no analytics scope command yet";
  }
  ASSERT_TRUE(page_.click("[data-action=export-csv]"));
  auto file = out_dir_ / "day.csv";
  ASSERT_TRUE(answer_dialog(file.string()));
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(file); }));
  EXPECT_NE(read_file(file).find("section,key,seconds"), std::string::npos);
  EXPECT_TRUE(page_.wait_for("document.querySelector('.km-toast[data-kind=success]')"));
}

// A name typed without its extension in the CSV dialog gets the chosen type's ".csv"; when that
// file exists, the user is asked before it is replaced, and declining reopens the dialog.
TEST_F(ScreensTest, ASaveNameTypedWithoutItsExtensionGetsTheChosenTypes) {
  fill_day();
  start("/");
  pick_day();
  if (!has_command("get_analytics_scope", json::object())) {
    GTEST_SKIP() << "no analytics scope command yet";
  }
  const auto typed = out_dir_ / "noext";
  const auto saved = out_dir_ / "noext.csv";
  ASSERT_TRUE(page_.click("[data-action=export-csv]"));
  ASSERT_TRUE(answer_dialog(typed.string()));
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(saved); }));
  EXPECT_NE(read_file(saved).find("section,key,seconds"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(typed));
  EXPECT_TRUE(page_.wait_for("document.querySelector('.km-toast[data-kind=success]')"));
  EXPECT_FALSE(page_.run("return !!document.querySelector('.km-toast[data-kind=error]')") == true);

  std::ofstream(saved) << "kept";
  ASSERT_TRUE(page_.click("[data-action=export-csv]"));
  XDisplay x(session_.display());
  // The question follows the dialog at once, so the answer is typed again only while no
  // question has come.
  std::optional<TopWindow> question;
  ASSERT_TRUE(wait_until([&] {
    if ((question = x.find("kestrowmark-dialog"))) return true;
    type_file_dialog_answer(session_.display(), x.find("main")->id, typed.string(),
                            FileDialogKind::Save);
    return wait_until([&] { return (question = x.find("kestrowmark-dialog")).has_value(); },
                      std::chrono::seconds(5));
  }));
  ASSERT_TRUE(wait_until([&] {
    if (!x.find("kestrowmark-dialog")) return true;
    x.focus(question->id);
    x.type_key("Escape");
    return wait_until([&] { return !x.find("kestrowmark-dialog").has_value(); },
                      std::chrono::seconds(2));
  }));
  const auto other = out_dir_ / "other.csv";
  ASSERT_TRUE(answer_dialog(other.string()));
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(other); }));
  EXPECT_EQ(read_file(saved), "kept");
}

TEST_F(ScreensTest, TheTimelineListsTheDayAndEditsIt) {
  fill_day();
  start("/timeline");
  pick_day();
  const std::string kinds =
      "[...document.querySelectorAll('[data-role=timeline-list] > li')].map((r) => "
      "r.dataset.kind).join(',')";
  ASSERT_TRUE(page_.wait_for(kinds + ".includes('timer') && " + kinds + ".includes('shot')"))
      << page_.run("return " + kinds).dump()
      << page_.invoke("get_screenshots", {{"date", kDay}}).dump();
  // In time order: the screenshots of 09:10 and 09:20 after the first window, the note of 09:40
  // before the away time of 09:50, the timer of 11:00 last.
  std::string order = page_.run("return " + kinds);
  EXPECT_EQ(order.substr(0, 15), "event,shot,shot") << order;
  EXPECT_LT(order.find("note"), order.find("afk")) << order;
  EXPECT_EQ(order.substr(order.size() - 5), "timer") << order;
  save_picture("timeline.png");

  // A note with hashtags, added and edited.
  ASSERT_TRUE(page_.set_value("[data-field=add-note]", "plan #x #42 review #y"));
  ASSERT_TRUE(page_.click("[data-action=add-note]"));
  const std::string notes =
      "[...document.querySelectorAll('li[data-kind=note]')].map((r) => r.textContent).join('|')";
  ASSERT_TRUE(page_.wait_for(notes + ".includes('plan #42 review#x#y')"))
      << page_.run("return " + notes).dump();
  ASSERT_TRUE(page_.run(R"(
    const row = [...document.querySelectorAll('li[data-kind=note]')].find((r) => r.textContent.includes('plan'));
    row.querySelector('button').click();
    return true;)") == true);
  ASSERT_TRUE(page_.wait_for("document.querySelector('[role=dialog] [data-field=note]')"));
  EXPECT_EQ(page_.run("return document.querySelector('[role=dialog] [data-field=note]').value"),
            "plan #42 review #x #y");
  ASSERT_TRUE(page_.set_value("[role=dialog] [data-field=note]", "plan done #z"));
  ASSERT_TRUE(page_.click_button("保存"));
  ASSERT_TRUE(page_.wait_for(notes + ".includes('plan done#z')"))
      << page_.run("return " + notes).dump();

  // The timer session's tag is edited.
  ASSERT_TRUE(page_.click("li[data-kind=timer] button[aria-label]"));
  ASSERT_TRUE(page_.wait_for("document.querySelector('[role=dialog] [data-field=tag]')"));
  ASSERT_TRUE(page_.set_value("[role=dialog] [data-field=tag]", "focus"));
  ASSERT_TRUE(page_.click_button("保存"));
  EXPECT_TRUE(page_.wait_for(
      "document.querySelector('li[data-kind=timer] [data-role=tag]')?.textContent === 'focus'"));

  // A screenshot opens in the viewer, loaded through the asset scheme.
  ASSERT_TRUE(page_.click("li[data-kind=shot] button"));
  ASSERT_TRUE(page_.wait_for("document.querySelector('.km-modal-panel img')?.complete"));
  EXPECT_EQ(page_.run("return document.querySelector('.km-modal-panel img').naturalWidth"), 1);
  EXPECT_NE(page_.text(".km-modal-panel").find("editing code"), std::string::npos);
  save_picture("timeline-viewer.png");
  ASSERT_TRUE(page_.click(".km-modal-panel button[aria-label]"));
  ASSERT_TRUE(page_.wait_for("!document.querySelector('.km-modal-panel')"));

  // firefox goes under Chat, and its row follows.
  ASSERT_TRUE(page_.run(R"(
    const row = [...document.querySelectorAll('li[data-kind=event]')].find((r) => r.textContent.includes('firefox'));
    row.querySelectorAll('button')[0].click();
    return true;)") == true);
  ASSERT_TRUE(
      page_.wait_for("document.querySelector('[role=dialog] [data-field=category] option')"));
  ASSERT_TRUE(page_.set_value("[role=dialog] [data-field=category]", "Chat"));
  ASSERT_TRUE(page_.click_button("割り当て") || page_.click("[role=dialog] .km-btn--primary"));
  EXPECT_TRUE(
      page_.wait_for("[...document.querySelectorAll('li[data-kind=event]')].some((r) => "
                     "r.textContent.includes('firefox') && r.textContent.includes('Chat'))"));
  json cats = json::parse(page_.invoke("get_categories").value("ok", "[]"));
  EXPECT_EQ(cats[1]["rules"].back(), (json{{"field", "app"},
                                           {"match_type", "contains"},
                                           {"value", "firefox"},
                                           {"ignore_case", true}}));
}

TEST_F(ScreensTest, ADayOfTwentyThousandItemsPaintsAndScrolls) {
  std::string device = util::device_name();
  {
    auto conn = open();
    must(
        conn.run("INSERT INTO buckets (id, type, created) VALUES (?1, 'currentwindow', "
                 "'2024-01-01T00:00:00Z')",
                 std::string_view("kestrowmark-window_" + device)));
    must(conn.run("BEGIN"));
    for (int i = 0; i < 20000; ++i) {
      int64_t start = at(4, 0) + i * 4;
      must(conn.run(
          "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)",
          std::string_view("kestrowmark-window_" + device), start, start + 3,
          std::string_view(window_data(i % 2 ? "code" : "slack", "item " + std::to_string(i)))));
    }
    must(conn.run("COMMIT"));
  }
  start("/timeline");
  // From the date change to the painted list, measured by the page itself.
  json ms = page_.run_async(R"(
    const done = arguments[arguments.length - 1];
    const input = document.querySelector('input[type=date]');
    const t0 = performance.now();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
    input.dispatchEvent(new Event('input', {bubbles: true}));
    const poll = () => {
      const list = document.querySelector('[data-role=timeline-list]');
      if (list && Number(list.dataset.count) >= 20000) {
        requestAnimationFrame(() => done(performance.now() - t0));
      } else setTimeout(poll, 5);
    };
    poll();
  )",
                            {kDay});
  ASSERT_TRUE(ms.is_number()) << ms.dump();
  // The program's own share: the command answering the same day.
  json command_ms = page_.run_async(R"(
    const done = arguments[arguments.length - 1];
    const t0 = performance.now();
    window.webkit.messageHandlers.km.postMessage({cmd: 'get_timeline', args: {date: arguments[0]}})
      .then((text) => { const t1 = performance.now(); JSON.parse(text); done([t1 - t0, performance.now() - t1]); });
  )",
                                    {kDay});
  RecordProperty("timeline_20000_ms", std::to_string(ms.get<int64_t>()));
  std::filesystem::create_directories(KM_ARTIFACTS_DIR);
  std::ofstream(std::filesystem::path(KM_ARTIFACTS_DIR) / "timeline-20000.txt")
      << ms.get<int64_t>() << " ms from the date change to the painted list of 20000 items; "
      << "get_timeline alone " << command_ms.dump() << " ms (answer, JSON decoding)\n";
  // Only a window of rows is in the page, and scrolling moves it.
  EXPECT_LT(page_.run("return document.querySelectorAll('[data-role=timeline-list] > li').length"),
            400);
  page_.run("document.querySelector('main').scrollTop = 400000");
  EXPECT_TRUE(
      page_.wait_for("[...document.querySelectorAll('li[data-kind=event]')].some((r) => "
                     "r.textContent.includes('item 8'))"));
}

// Tab and Shift+Tab typed on the keyboard wrap around inside each dialog of the timeline, and
// Escape closes it. The web view names Shift+Tab "Unidentified" and keeps only its code.
TEST_F(ScreensTest, TabAndShiftTabStayInsideEveryDialogAndEscapeClosesIt) {
  fill_day();
  start("/timeline");
  pick_day();
  ASSERT_TRUE(page_.wait_for("document.querySelector('li[data-kind=shot]')"));
  XDisplay x(session_.display());
  auto window = x.find("main");
  ASSERT_TRUE(window.has_value());
  x.focus(window->id);
  page_.run(R"(
    window.__keys = [];
    document.addEventListener('keydown', (e) => window.__keys.push(e.key + '/' + e.code), true);
  )");
  struct Dialog {
    const char* name;
    const char* open;       // a script that opens the dialog
    const char* container;  // the element the focus must stay in
  };
  const Dialog dialogs[] = {
      {"timer editor", "document.querySelector('li[data-kind=timer] button[aria-label]').click()",
       "[role=dialog]"},
      {"note editor", "document.querySelector('li[data-kind=note] button[aria-label]').click()",
       "[role=dialog]"},
      {"category dialog",
       "document.querySelector('li[data-kind=event]').querySelectorAll('button')[0].click()",
       "[role=dialog]"},
      {"viewer", "document.querySelector('li[data-kind=shot] button').click()", ".km-modal-panel"},
      {"confirm",
       "document.querySelector('li[data-kind=event]').querySelectorAll('button')[1].click()",
       ".km-modal"},
  };
  const std::string focusables =
      "[...document.querySelector(arguments[0]).querySelectorAll('a[href], button:not([disabled]), "
      "input:not([disabled]), select:not([disabled]), textarea:not([disabled]), "
      "[tabindex]:not([tabindex=\"-1\"])')]";
  for (const auto& d : dialogs) {
    const std::string container = json(d.container).dump();
    page_.run(std::string(d.open) + ";");
    ASSERT_TRUE(page_.wait_for("document.querySelector(" + container + ")")) << d.name;
    // From the first control backwards to the last, and from the last onwards to the first.
    for (bool shift : {true, false}) {
      page_.run("const list = " + focusables + "; list[" + (shift ? "0" : "list.length - 1") +
                    "].focus();",
                {d.container});
      const int seen = page_.run("return window.__keys.length").get<int>();
      x.type_key("Tab", shift ? std::vector<std::string>{"Shift_L"} : std::vector<std::string>{});
      ASSERT_TRUE(page_.wait_for("window.__keys.length > " + std::to_string(seen)))
          << d.name << ": the key did not reach the page";
      json where =
          page_.run("const list = " + focusables +
                        "; return list.indexOf(document.activeElement) - (list.length - 1);",
                    {d.container});
      // 0: the last control; -(length - 1): the first; below that: outside the dialog.
      const int length = page_.run("return " + focusables + ".length;", {d.container}).get<int>();
      EXPECT_EQ(where, shift ? 0 : -(length - 1))
          << d.name << (shift ? " Shift+Tab " : " Tab ")
          << page_.run("return window.__keys.at(-1)").dump() << " left the focus on "
          << page_.run("return document.activeElement?.outerHTML.slice(0, 120)").dump();
    }
    x.type_key("Escape");
    ASSERT_TRUE(page_.wait_for("!document.querySelector(" + container + ")"))
        << d.name << ": Escape did not close it";
  }
}

// A timer session saved with its end before its start: the refusal shows inside the editor,
// over the backdrop, and the editor stays open.
TEST_F(ScreensTest, ARefusedTimerEditShowsItsErrorInTheEditor) {
  fill_day();
  start("/timeline");
  pick_day();
  // The day's items arrive after the date box changes.
  ASSERT_TRUE(page_.wait_for("document.querySelector('li[data-kind=timer] button[aria-label]')"));
  ASSERT_TRUE(page_.click("li[data-kind=timer] button[aria-label]"));
  ASSERT_TRUE(page_.wait_for("document.querySelector('[role=dialog] [data-field=end]')"));
  const std::string start_value =
      page_.run("return document.querySelector('[role=dialog] [data-field=start]').value");
  ASSERT_TRUE(
      page_.set_value("[role=dialog] [data-field=end]", start_value.substr(0, 11) + "08:00:00"));
  ASSERT_TRUE(page_.click_button("保存"));
  const std::string shown = "document.querySelector('[role=dialog] [data-role=dialog-error]')";
  ASSERT_TRUE(page_.wait_for(shown)) << page_.text("[data-role=error]");
  EXPECT_EQ(page_.text("[role=dialog] [data-role=dialog-error]"),
            "保存できませんでした: 終了時刻は開始時刻以降である必要があります");
  // Seen: nothing lies over the message.
  EXPECT_EQ(
      page_.run("const e = " + shown +
                "; const r = e.getBoundingClientRect();"
                " return e.contains(document.elementFromPoint(r.left + 4, r.top + r.height / 2));"),
      true);
  EXPECT_TRUE(page_.run("return !!document.querySelector('[role=dialog] [data-field=end]')") ==
              true);
  // Closed and opened again, the editor starts without the old message.
  ASSERT_TRUE(page_.click("[role=dialog] .km-btn--secondary"));
  ASSERT_TRUE(page_.wait_for("!document.querySelector('[role=dialog]')"));
  ASSERT_TRUE(page_.click("li[data-kind=timer] button[aria-label]"));
  ASSERT_TRUE(page_.wait_for("document.querySelector('[role=dialog] [data-field=end]')"));
  EXPECT_TRUE(page_.run("return !" + shown) == true);
}

// The app filter is kept over a date change (the new day lacks the app) and the select keeps
// showing it.
TEST_F(ScreensTest, TheAppFilterShownIsTheOneAppliedAfterADateChange) {
  fill_day();
  start("/timeline");
  pick_day();
  const std::string apps =
      "[...document.querySelectorAll('li[data-kind=event]')].map((r) => r.textContent)";
  ASSERT_TRUE(
      page_.wait_for("document.querySelector(\"[data-filter=app] option[value='slack']\")"));
  ASSERT_TRUE(page_.set_value("[data-filter=app]", "slack"));
  ASSERT_TRUE(page_.wait_for(apps + ".length === 1 && " + apps + "[0].includes('slack')"))
      << page_.run("return " + apps).dump();
  const std::string select = "document.querySelector('[data-filter=app]')";
  std::time_t before = day_start() - 86400;
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&before));
  for (const std::string& day : {std::string(text), kDay}) {
    ASSERT_NO_FATAL_FAILURE(pick_day(day));
    EXPECT_TRUE(page_.wait_for(select + ".value === 'slack' && " + select +
                               ".selectedOptions[0]?.textContent === 'slack'"))
        << day << ": " << page_.run("return " + select + ".value").dump();
  }
  EXPECT_TRUE(page_.wait_for(apps + ".length === 1 && " + apps + "[0].includes('slack')"))
      << page_.run("return " + apps).dump();
}

// German labels and long durations: the report tab's purpose control stays inside the pane and
// a timer session of most of a day shows its duration on one line.
TEST_F(ScreensTest, GermanControlsAndLongDurationsKeepTheirPlace) {
  fill_day();
  must(
      open().run("INSERT INTO timer_sessions (start, end, tag, note, created_at) "
                 "VALUES (?1, ?2, 'lang', NULL, ?1)",
                 at(12, 0), at(23, 59)));
  start("/timeline");
  json saved = page_.invoke("update_settings", {{"patch", {{"language", "de"}}}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  page_.run("location.reload();");
  ASSERT_TRUE(
      page_.wait_for("document.documentElement.lang === 'de' && "
                     "document.querySelector('input[type=date]')"));
  pick_day();
  ASSERT_TRUE(page_.wait_for("document.querySelectorAll('li[data-kind=timer]').length === 2"));
  // One line box per duration text.
  json lines = page_.run(R"(
    return [...document.querySelectorAll('[data-role=timeline-list] [data-role=duration]')].map((e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      return e.textContent + ':' + tops.size;
    }))");
  ASSERT_TRUE(lines.is_array() && !lines.empty()) << lines.dump();
  for (const auto& line : lines) {
    const std::string entry = line.get<std::string>();
    EXPECT_TRUE(entry.ends_with(":1")) << entry;
  }
  EXPECT_NE(lines.dump().find("11h 59m:1"), std::string::npos) << lines.dump();
  save_picture("timeline-de.png");

  page_.go("/settings/llm");
  const std::string purpose = "document.querySelector('[role=group][aria-label=Zweck]')";
  ASSERT_TRUE(page_.wait_for(purpose))
      << page_
             .run(
                 "return location.hash + ' ' + [...document.querySelectorAll('[role=group]')]"
                 ".map((g) => g.getAttribute('aria-label')).join('|')")
             .dump();
  json spill = page_.run(R"(
    const main = document.querySelector('main');
    const right = main.getBoundingClientRect().left + main.clientWidth;
    const group = document.querySelector('[role=group][aria-label=Zweck]');
    return [group, ...group.querySelectorAll('button')].map((e) => e.getBoundingClientRect().right - right)
      .concat(group.scrollWidth - group.clientWidth, main.scrollWidth - main.clientWidth);
  )");
  ASSERT_TRUE(spill.is_array()) << spill.dump();
  for (const auto& over : spill) EXPECT_LE(over.get<double>(), 0.5) << spill.dump();
  save_picture("settings-report-de.png");
}

}  // namespace
}  // namespace km::testing
