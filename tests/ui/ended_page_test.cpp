// The window's page when its web process ends: killed while the window shows, the page is
// loaded anew on the screen it showed, with what the user had typed, and answers; ended again
// at once, it is not loaded in a loop but the window offers to try again. Let go in the tray,
// it comes back as the user left it, a settings tab with a rule half typed as well, and an editor
// comes back for its record also when the page returns on the next day. Killed at its start, so
// that the page engine aborts the program, the program comes back in the tray and records. The
// driver's session ends with the process it drove, so each new page gets a new session.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "model/database.h"
#include "storage/sqlite.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/web_process.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using namespace std::chrono_literals;

// The page hands its view state over once typing pauses (a quarter of a second).
constexpr auto kHandedOver = 1s;

// The local calendar date of a broken-down time, "%Y-%m-%d", and "month/day" as the page shows it.
std::string date_text(const std::tm& day) {
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

std::string month_day(const std::tm& day) {
  return std::to_string(day.tm_mon + 1) + "/" + std::to_string(day.tm_mday);
}

class EndedPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    auto conn = must(model::open_database(session_.app_data()));
    must(conn.run("INSERT INTO settings (key, value) VALUES ('onboarding_completed', 'true')"));
  }

  // Opens the screen and waits for an element of its own (the screens load when first shown).
  void open_screen(const std::string& route, const std::string& heading,
                   const std::string& element) {
    page_.go(route);
    ASSERT_TRUE(
        page_.wait_for("document.querySelector('main h1')?.textContent === '" + heading + "'"));
    ASSERT_TRUE(page_.wait_for("document.querySelector(" + nlohmann::json(element).dump() + ")"));
  }

  // Kills the page's web process; true once another one has started in its place.
  bool kill_page_process() {
    auto before = web_processes(session_.display());
    if (before.empty()) return false;
    for (pid_t pid : before) kill(pid, SIGKILL);
    return wait_until([&] {
      auto now = web_processes(session_.display());
      return !now.empty() && std::none_of(now.begin(), now.end(), [&](pid_t pid) {
        return std::find(before.begin(), before.end(), pid) != before.end();
      });
    });
  }

  void reattach() {
    std::string failure;
    ASSERT_TRUE(page_.reattach("#recording-slot", &failure)) << failure;
  }

  // Closes the window to the tray, waits for its web process to be let go, and shows the window
  // again the way a second start does; a picture of the page that came back is left as `picture`.
  void hide_past_release_and_show(const char* picture) {
    ASSERT_TRUE(close_until_released(x_, session_.display()))
        << "the hidden window keeps its web process";
    Process second = session_.start_program();
    EXPECT_EQ(second.wait_exit(60s), 0);
    reattach();
    auto shown = x_.find("main");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(x_.save_png(shown->id, std::filesystem::path(KM_ARTIFACTS_DIR) / picture));
  }

  // Waits for an element the selector names.
  bool shows(const std::string& selector) {
    return page_.wait_for("document.querySelector(" + nlohmann::json(selector).dump() + ")");
  }

  // Opens an editor with its button, types into one of its fields and lets the page hand that
  // over.
  void type_in_editor(const std::string& opener, const std::string& field,
                      const std::string& text) {
    ASSERT_TRUE(shows(opener));
    ASSERT_TRUE(page_.click(opener));
    ASSERT_TRUE(shows(field));
    ASSERT_TRUE(page_.set_value(field, text));
    std::this_thread::sleep_for(kHandedOver);
  }

  // Posts a message on the page's view-state channel: {"ok": answer} or {"err": refusal}.
  nlohmann::json post_view_state(const std::string& message_script) {
    return page_.run_async(
        "const done = arguments[arguments.length - 1];"
        "window.webkit.messageHandlers.kmview.postMessage(" +
        message_script +
        ").then((ok) => done({ok}), (err) => done({err: String(err && "
        "err.message || err)}));");
  }

  // What a command answers, read as JSON; a refusal fails the test and gives null.
  nlohmann::json answer_of(const std::string& command, const nlohmann::json& args) {
    nlohmann::json answer = page_.invoke(command, args);
    EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
    return answer.contains("ok") ? nlohmann::json::parse(answer["ok"].get<std::string>())
                                 : nlohmann::json();
  }

  void expect_answers() {
    nlohmann::json answer = page_.invoke("get_recording_state");
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  }

  DesktopSession session_;
  PageDriver page_{session_};
  XDisplay x_{session_.display()};
};

TEST_F(EndedPageTest, AnEndedPageComesBackOnItsScreenAndOffersToTryAgainWhenItEndsAtOnce) {
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  open_screen("/timeline", "タイムライン", "[data-field='add-note']");
  ASSERT_TRUE(page_.set_value("[data-field='add-note']", "half a thought"));
  std::this_thread::sleep_for(kHandedOver);

  ASSERT_TRUE(kill_page_process()) << "no web process was started again";
  reattach();
  EXPECT_EQ(page_.run("return location.hash"), "#/timeline");
  EXPECT_TRUE(page_.wait_for("document.querySelector('main h1')?.textContent === 'タイムライン'"));
  EXPECT_EQ(page_.run("return document.querySelector(\"[data-field='add-note']\").value"),
            "half a thought");
  expect_answers();

  // Ended again right after it came back: no new process, the window says so.
  auto before = web_processes(session_.display());
  for (pid_t pid : before) kill(pid, SIGKILL);
  EXPECT_FALSE(wait_until([&] { return !web_processes(session_.display()).empty(); }, 3s))
      << "the page is loaded again in a loop";
  auto window = x_.find("main");
  ASSERT_TRUE(window);
  EXPECT_TRUE(
      x_.save_png(window->id, std::filesystem::path(KM_ARTIFACTS_DIR) / "page-stopped-notice.png"));
  // Its button has the focus: Return tries again.
  x_.focus(window->id);
  x_.type_key("Return");
  ASSERT_TRUE(wait_until([&] { return !web_processes(session_.display()).empty(); }))
      << "trying again started no web process";
  reattach();
  EXPECT_EQ(page_.run("return location.hash"), "#/timeline");
  expect_answers();
}

// A page loaded again after a show whose web process hangs (stopped by a signal as it starts):
// the loading line stays past the paint's fallback until the page is found not to answer, then
// the window says so, not a blank view, and offers to try again, which loads the page in a new
// process.
TEST_F(EndedPageTest, AHungPageLoadedAgainOffersToTryAgain) {
  page_.add_program_argument("--release-page-after=1");
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  ASSERT_TRUE(close_until_released(x_, session_.display()))
      << "the hidden window keeps its web process";

  Process second = session_.start_program();
  pid_t hung = -1;
  // A stopped process would outlive the test's desktop.
  struct KillWhenLeft {
    const pid_t& pid;
    const std::string& display;
    ~KillWhenLeft() {
      auto left = web_processes(display);
      if (pid > 0 && std::find(left.begin(), left.end(), pid) != left.end()) kill(pid, SIGKILL);
    }
  } kill_when_left{hung, session_.display()};
  ASSERT_TRUE(wait_until([&] {
    auto started = web_processes(session_.display());
    if (started.empty()) return false;
    hung = started.front();
    return kill(hung, SIGSTOP) == 0;
  })) << "showing the window started no web process";
  EXPECT_EQ(second.wait_exit(60s), 0);
  // Past the reload's paint fallback and the wait for an answer.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  auto window = x_.find("main");
  ASSERT_TRUE(window);
  EXPECT_TRUE(x_.save_png(
      window->id, std::filesystem::path(KM_ARTIFACTS_DIR) / "page-not-answering-notice.png"));
  // Its button has the focus: Return tries again.
  x_.focus(window->id);
  x_.type_key("Return");
  ASSERT_TRUE(wait_until([&] {
    auto now = web_processes(session_.display());
    return std::find(now.begin(), now.end(), hung) == now.end() ? !now.empty() : now.size() > 1;
  })) << "trying again started no new web process";
  reattach();
  expect_answers();
}

// A shown page whose web process stops (by a signal) while it is used: the engine finds that it
// does not answer the user's key, the window says so and Return tries again.
TEST_F(EndedPageTest, APageThatStopsAnsweringOffersToTryAgain) {
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  auto before = web_processes(session_.display());
  ASSERT_FALSE(before.empty());
  for (pid_t pid : before) kill(pid, SIGSTOP);
  auto window = x_.find("main");
  ASSERT_TRUE(window);
  x_.focus(window->id);
  x_.type_key("Tab");
  // The engine gives its process a few seconds to answer the key.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  x_.type_key("Return");
  const bool replaced = wait_until([&] {
    auto now = web_processes(session_.display());
    return !now.empty() && std::none_of(now.begin(), now.end(), [&](pid_t pid) {
      return std::find(before.begin(), before.end(), pid) != before.end();
    });
  });
  if (!replaced) {
    for (pid_t pid : before) kill(pid, SIGKILL);
  }
  ASSERT_TRUE(replaced) << "trying again started no new web process";
  reattach();
  expect_answers();
}

// The program the supervisor runs: the program process whose parent is a program process.
std::optional<ProgramProcess> supervised_program(const std::string& display) {
  auto all = program_processes(display);
  for (const auto& process : all) {
    for (const auto& other : all) {
      if (process.parent == other.pid) return process;
    }
  }
  return std::nullopt;
}

TEST_F(EndedPageTest, AProgramEndedByItsNewWebProcessComesBackInTheTrayAndRecords) {
  {
    auto conn = must(model::open_database(session_.app_data()));
    must(conn.run("UPDATE settings SET value = 'true' WHERE key = 'recording_enabled'"));
  }
  page_.add_program_argument("--release-page-after=1");
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  const auto first = supervised_program(session_.display());
  ASSERT_TRUE(first) << "the program runs under its supervisor";
  auto window = x_.find("main");
  ASSERT_TRUE(window);
  x_.request_close(window->id);
  ASSERT_TRUE(wait_until([&] { return web_processes(session_.display()).empty(); }))
      << "the hidden window keeps its web process";

  // Shown again by a second start, its new web process is killed at once, before it has told the
  // page engine who it is: the engine aborts the program.
  Process second = session_.start_program();
  bool killed = false;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       !killed && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
    for (pid_t pid : web_processes(session_.display())) killed = kill(pid, SIGKILL) == 0;
  }
  ASSERT_TRUE(killed) << "no web process started";
  // Its answer to the start that showed the window may be lost with it.
  second.wait_exit(60s);
  const int64_t ended_at = std::time(nullptr);

  // Its supervisor starts it again, hidden in the tray, and says why.
  std::optional<ProgramProcess> again;
  ASSERT_TRUE(wait_until([&] {
    again = supervised_program(session_.display());
    return again && again->pid != first->pid;
  })) << "the program was not started again";
  EXPECT_EQ(again->parent, first->parent);
  const std::string log = slurp(session_.log_dir() / "driver.log");
  EXPECT_NE(log.find("starting it again in the tray"), std::string::npos) << log;
  EXPECT_TRUE(wait_until([&] { return session_.tray_host().items().size() >= 2; }))
      << "the program started again has no tray item";
  EXPECT_FALSE(x_.find("main").has_value()) << "the window shows";

  // Recording goes on.
  EXPECT_TRUE(wait_until([&] {
    auto conn = sqlite::Connection::open(session_.app_data() / "kestrowmark.db");
    return conn && query_int(*conn, "SELECT COUNT(*) FROM events WHERE endtime > " +
                                        std::to_string(ended_at)) > 0;
  })) << "nothing was recorded after the restart";

  // A start shows the window, and its page answers.
  Process third = session_.start_program();
  EXPECT_EQ(third.wait_exit(60s), 0);
  EXPECT_TRUE(wait_until([&] { return x_.find("main").has_value(); }));
  reattach();
  expect_answers();
}

TEST_F(EndedPageTest, APageLetGoInTheTrayComesBackAsTheUserLeftIt) {
  page_.add_program_argument("--release-page-after=1");
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  const std::string date_value = "return document.querySelector(\"input[type='date']\").value";
  const std::string week_selected =
      "document.querySelector(\"[data-period='week']\")?.getAttribute('aria-selected') === 'true'";

  // The dashboard two days back, by week.
  ASSERT_TRUE(page_.click("[data-nav='prev']"));
  ASSERT_TRUE(page_.click("[data-nav='prev']"));
  ASSERT_TRUE(page_.click("[data-period='week']"));
  ASSERT_TRUE(page_.wait_for(week_selected));
  const nlohmann::json chosen = page_.run(date_value);
  ASSERT_TRUE(chosen.is_string());
  ASSERT_NE(chosen, page_.run("return document.querySelector(\"input[type='date']\").max"));
  std::this_thread::sleep_for(kHandedOver);
  hide_past_release_and_show("shown-again-dashboard.png");
  EXPECT_TRUE(
      page_.wait_for("document.querySelector('main h1')?.textContent === 'ダッシュボード'"));
  EXPECT_EQ(page_.run(date_value), chosen);
  EXPECT_TRUE(page_.wait_for(week_selected)) << "the period went back to the day";
  expect_answers();

  // The timeline of that date: a kind filtered out, a note half typed, and a note of the day
  // open in its editor with a change typed.
  open_screen("/timeline", "タイムライン", "[data-kind-toggle='shot']");
  ASSERT_TRUE(page_.click("[data-kind-toggle='shot']"));
  ASSERT_TRUE(page_.set_value("[data-field='add-note']", "standup"));
  ASSERT_TRUE(page_.click("[data-action='add-note']"));
  const std::string edit = "button[aria-label='メモを編集']";
  ASSERT_TRUE(page_.wait_for("document.querySelector(" + nlohmann::json(edit).dump() + ")"));
  ASSERT_TRUE(page_.set_value("[data-field='add-note']", "call back #later"));
  ASSERT_TRUE(page_.click(edit));
  const std::string editor = "[role='dialog'] [data-field='note']";
  ASSERT_TRUE(page_.wait_for("document.querySelector(" + nlohmann::json(editor).dump() + ")"));
  ASSERT_TRUE(page_.set_value(editor, "standup moved #team"));
  std::this_thread::sleep_for(kHandedOver);
  hide_past_release_and_show("shown-again-timeline.png");
  EXPECT_EQ(page_.run("return location.hash"), "#/timeline");
  // The screen's code is loaded again with the page: wait for it before reading its fields.
  ASSERT_TRUE(page_.wait_for("document.querySelector(\"[data-field='add-note']\")"));
  EXPECT_EQ(page_.run(date_value), chosen);
  EXPECT_EQ(page_.run("return document.querySelector(\"[data-field='add-note']\").value"),
            "call back #later");
  // A kept editor opens once its day's records are read, after the screen itself.
  ASSERT_TRUE(shows(editor)) << "the note editor did not come back";
  EXPECT_EQ(page_.run("return document.querySelector(arguments[0])?.value", {editor}),
            "standup moved #team");
  EXPECT_EQ(page_.run("return document.querySelector(\"[data-kind-toggle='shot']\")"
                      ".getAttribute('aria-pressed')"),
            "false");
  EXPECT_EQ(page_.run("return document.querySelector(\"[data-kind-toggle='note']\")"
                      ".getAttribute('aria-pressed')"),
            "true");
  expect_answers();

  // A settings tab with an exclusion rule half typed, as a regular expression, and a number typed
  // in a field that still has the focus (it is saved when the field loses it, which hiding the
  // window does not make it do).
  const std::string rule_value = "[data-form='value']";
  open_screen("/settings/collection", "設定", rule_value);
  const std::string rule_match = "[data-form='match']";
  const std::string typed = "document.querySelector(arguments[0]).value === arguments[1]";
  // What is typed in the very first moments after the tab shows can be lost (the page's own
  // race, release or not); typed again until the tab holds it, as a user would.
  ASSERT_TRUE(wait_until([&] {
    return page_.set_value(rule_value, "(zoom|meet") && page_.set_value(rule_match, "regex") &&
           page_.run("return " + typed, {rule_value, "(zoom|meet"}) == true &&
           page_.run("return " + typed, {rule_match, "regex"}) == true;
  }));
  const std::string interval = "[data-setting='collect_interval']";
  page_.run("document.querySelector(arguments[0]).focus()", {interval});
  ASSERT_TRUE(page_.set_value(interval, "17"));
  std::this_thread::sleep_for(kHandedOver);
  hide_past_release_and_show("shown-again-settings.png");
  EXPECT_EQ(page_.run("return location.hash"), "#/settings/collection");
  ASSERT_TRUE(page_.wait_for("document.querySelector(" + nlohmann::json(rule_value).dump() + ")"));
  EXPECT_EQ(page_.run("return " + typed, {rule_value, "(zoom|meet"}), true);
  EXPECT_EQ(page_.run("return " + typed, {rule_match, "regex"}), true);
  EXPECT_EQ(page_.run("return " + typed, {interval, "17"}), true);
  EXPECT_EQ(page_.run("return document.activeElement === document.querySelector(arguments[0])",
                      {interval}),
            true);
  page_.run("document.activeElement.blur()");
  EXPECT_TRUE(wait_until([&] {
    nlohmann::json answer = page_.invoke("get_settings");
    return answer.contains("ok") &&
           nlohmann::json::parse(answer["ok"].get<std::string>()).value("collect_interval", 0) ==
               17;
  })) << "the number typed was not saved once its field was left";
  expect_answers();
}

// The view-state channel read as outside input: malformed messages are refused, the program goes
// on, the last good state stays, and a state comes back exactly as the page wrote it.
TEST_F(EndedPageTest, TheViewStateChannelRefusesWhatItCannotKeepAndHandsBackTheTextAsSent) {
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  open_screen("/timeline", "タイムライン", "[data-field='add-note']");
  ASSERT_TRUE(page_.set_value("[data-field='add-note']", "kept before"));
  std::this_thread::sleep_for(kHandedOver);

  const std::string invalid =
      "invalid message: expected {keep: text of an object} or {restore: true}";
  const std::string deep = "{keep: '{\"v\":'.repeat(20000) + '{}' + '}'.repeat(20000)}";
  const std::pair<std::string, std::string> refused[] = {
      {"{restore: 'yes'}", invalid},
      {"{restore: 1}", invalid},
      {"{restore: null}", invalid},
      {"{restore: {}}", invalid},
      {"{}", invalid},
      {"null", invalid},
      {"'text'", invalid},
      {"{keep: 'text'}", invalid},
      {"{keep: '[1]'}", invalid},
      {"{keep: {}}", invalid},
      {"{keep: '{}', restore: true}", invalid},
      {deep, "invalid message: nested deeper than 128 levels"},
      {"{keep: JSON.stringify({big: 'x'.repeat(300000)})}",
       "invalid message: view state larger than 262144 bytes"},
  };
  for (const auto& [message, refusal] : refused) {
    const nlohmann::json answer = post_view_state(message);
    EXPECT_EQ(answer.value("err", ""), refusal) << message.substr(0, 60) << ": " << answer.dump();
  }
  expect_answers();
  const nlohmann::json kept = post_view_state("{restore: true}");
  ASSERT_TRUE(kept.contains("ok")) << kept.dump();
  EXPECT_EQ(nlohmann::json::parse(kept["ok"].get<std::string>()).value("timeline.noteText", ""),
            "kept before");

  // Member order and numbers as written; a sorted copy would not match the page's own text.
  const std::string state = R"({"b":{"z":1,"a":2.5},"a":[1e21,"é"]})";
  ASSERT_EQ(post_view_state("{keep: " + nlohmann::json(state).dump() + "}"),
            (nlohmann::json{{"ok", "null"}}));
  EXPECT_EQ(post_view_state("{restore: true}"), (nlohmann::json{{"ok", state}}));
  expect_answers();
}

TEST_F(EndedPageTest, AnUnsavedCategoryFormComesBackWhenThePageEnds) {
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  open_screen("/settings/categories", "設定", ".km-category-row");
  const nlohmann::json path =
      page_.run("return document.querySelector('.km-category-row').dataset.path");
  ASSERT_TRUE(path.is_string());
  ASSERT_TRUE(page_.click(".km-category-row[data-path=" + path.dump() + "]"));
  const std::string name = ".km-category-editor input[placeholder]";
  ASSERT_TRUE(shows(name));
  ASSERT_TRUE(page_.set_value(name, "Renamed, not saved"));
  std::this_thread::sleep_for(kHandedOver);

  ASSERT_TRUE(kill_page_process()) << "no web process was started again";
  reattach();
  EXPECT_EQ(page_.run("return location.hash"), "#/settings/categories");
  EXPECT_TRUE(page_.wait_for("document.querySelector(" + nlohmann::json(name).dump() +
                             ")?.value === 'Renamed, not saved'"))
      << "the renamed form did not come back: "
      << page_.run(
             "return document.querySelector('.km-category-editor')?.outerHTML ?? 'no editor'");
  expect_answers();
}

// A note and a timer segment deleted while their editors were kept: neither editor opens on a
// record that is gone, and what was typed in them waits in "Add note", with a word on why.
TEST_F(EndedPageTest, AnEditKeptForADeletedRecordGoesToAddNote) {
  page_.add_program_argument("--release-page-after=1");
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  open_screen("/timeline", "タイムライン", "[data-field='add-note']");
  const std::string date_value = "return document.querySelector(\"input[type='date']\").value";
  const std::string add = "[data-field='add-note']";
  const std::string notice = "[data-role='notice']";

  // The note: its editor open with a change typed, then the note deleted, then the page ended.
  ASSERT_TRUE(page_.set_value(add, "standup"));
  ASSERT_TRUE(page_.click("[data-action='add-note']"));
  type_in_editor("button[aria-label='メモを編集']", "[role='dialog'] [data-field='note']",
                 "standup moved #team");
  int64_t note_id = 0;
  nlohmann::json day;
  wait_until([&] {
    day = answer_of("get_timeline", {{"date", page_.run(date_value)}});
    for (const auto& item : day["items"]) {
      if (item.value("kind", "") == "note") note_id = item.value("id", int64_t{0});
    }
    return note_id != 0;
  });
  ASSERT_NE(note_id, 0) << day.dump();
  answer_of("delete_note", {{"id", note_id}});
  ASSERT_TRUE(kill_page_process()) << "no web process was started again";
  reattach();
  ASSERT_TRUE(shows(notice));
  EXPECT_EQ(page_.text(notice),
            "編集中のメモは削除されていました。入力した内容は「メモを追加」欄に移しました。");
  EXPECT_EQ(page_.run("return document.querySelector(arguments[0]).value", {add}),
            "standup moved #team");
  EXPECT_EQ(page_.run("return document.querySelector('[role=dialog]')"), nullptr);
  // Added from there, it is a note again.
  ASSERT_TRUE(page_.click("[data-action='add-note']"));
  ASSERT_TRUE(page_.wait_for("!document.querySelector(" + nlohmann::json(notice).dump() + ")"));

  // The timer segment: its editor open with a tag typed, the segment deleted, then the page let
  // go in the tray.
  answer_of("start_timer", {{"tag", "review"}, {"note", nullptr}});
  answer_of("stop_timer", nlohmann::json::object());
  type_in_editor("button[aria-label='タイマー区間を編集']", "[role='dialog'] [data-field='tag']",
                 "retro");
  const nlohmann::json sessions =
      answer_of("list_timer_sessions", {{"date", page_.run(date_value)}});
  ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
  answer_of("delete_timer_session", {{"id", sessions[0]["id"]}});
  hide_past_release_and_show("shown-again-timer-gone.png");
  ASSERT_TRUE(shows(notice));
  EXPECT_EQ(
      page_.text(notice),
      "編集中のタイマー区間は削除されていました。入力した内容は「メモを追加」欄に移しました。");
  EXPECT_EQ(page_.run("return document.querySelector(arguments[0]).value", {add}), "retro");
  EXPECT_EQ(page_.run("return document.querySelector('[role=dialog]')"), nullptr);
  expect_answers();
}

// Editors kept over an evening and opened again the next morning: the page that followed today
// comes back on the new day, and each editor comes back open for its record, of the day before,
// with what was typed; Save changes that record and adds none. The night is a start of day moved
// from 23:59 (the logical today is yesterday) to 00:00 (it is today); the records lie in
// yesterday's last minute, which is yesterday's either way.
TEST_F(EndedPageTest, AKeptEditComesBackOpenWhenThePageReturnsOnTheNextDay) {
  // Near midnight the calendar date could change under the test: wait for the new one.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (local.tm_hour == 23 && local.tm_min >= 50) {
    std::this_thread::sleep_for(std::chrono::seconds((60 - local.tm_min) * 60 - local.tm_sec + 5));
    now = std::time(nullptr);
    localtime_r(&now, &local);
  }
  std::tm midnight = local;
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  midnight.tm_isdst = -1;
  const std::time_t today_start = std::mktime(&midnight);
  std::tm yesterday = midnight;
  yesterday.tm_mday -= 1;
  yesterday.tm_isdst = -1;
  std::mktime(&yesterday);
  const std::string day_before = date_text(yesterday);
  const std::string today = date_text(midnight);
  {
    auto conn = must(model::open_database(session_.app_data()));
    must(conn.run("INSERT OR REPLACE INTO settings (key, value) VALUES ('start_of_day', '23:59')"));
    must(conn.run("INSERT INTO manual_notes (created_at, body, tags) VALUES (?1, 'standup', '[]')",
                  int64_t{today_start - 30}));
    must(
        conn.run("INSERT INTO timer_sessions (start, end, tag, note, created_at) "
                 "VALUES (?1, ?2, 'review', NULL, ?1)",
                 int64_t{today_start - 50}, int64_t{today_start - 20}));
  }
  page_.add_program_argument("--release-page-after=1");
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  const std::string timer_edit = "button[aria-label='タイマー区間を編集']";
  open_screen("/timeline", "タイムライン", timer_edit);
  const std::string date_value = "document.querySelector(\"input[type='date']\")?.value";
  auto shows_date = [&](const std::string& date) {
    return page_.wait_for(date_value + " === " + nlohmann::json(date).dump());
  };
  ASSERT_TRUE(shows_date(day_before));
  auto start_day_at = [&](const std::string& time) {
    answer_of("update_settings", {{"patch", {{"start_of_day", time}}}});
  };
  const std::string heading = "[role='dialog'] h2";
  const std::string notice = "[data-role='notice']";
  // Opens again, says nothing, and its Save closes it.
  auto saved_as_kept = [&](const std::string& field, const std::string& typed,
                           const std::string& title) {
    ASSERT_TRUE(shows_date(today)) << "the page did not come back on the new day";
    ASSERT_TRUE(shows(field)) << "the editor did not come back: " << page_.text(notice);
    EXPECT_EQ(page_.run("return document.querySelector(arguments[0]).value", {field}), typed);
    EXPECT_EQ(page_.text(heading), title + " — " + month_day(yesterday));
    EXPECT_EQ(page_.text(notice), "");
    EXPECT_EQ(page_.run("return document.querySelector(\"[data-field='add-note']\").value"), "");
    ASSERT_TRUE(page_.click_button("保存"));
    ASSERT_TRUE(page_.wait_for("!document.querySelector('[role=dialog]')"));
  };

  // The timer segment's editor with a tag typed; the night passes; the web process ends.
  type_in_editor(timer_edit, "[role='dialog'] [data-field='tag']", "retro");
  start_day_at("00:00");
  ASSERT_TRUE(kill_page_process()) << "no web process was started again";
  reattach();
  saved_as_kept("[role='dialog'] [data-field='tag']", "retro", "タイマー区間を編集");
  const nlohmann::json sessions = answer_of("list_timer_sessions", {{"date", day_before}});
  ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
  EXPECT_EQ(sessions[0].value("tag", ""), "retro");
  EXPECT_EQ(answer_of("list_timer_sessions", {{"date", today}}), nlohmann::json::array());

  // The note's editor: back on the evening before (the page let go and shown again follows the
  // day back), a change typed, the night again, the page let go in the tray.
  start_day_at("23:59");
  hide_past_release_and_show("shown-again-evening.png");
  ASSERT_TRUE(shows_date(day_before));
  type_in_editor("button[aria-label='メモを編集']", "[role='dialog'] [data-field='note']",
                 "standup moved #team");
  start_day_at("00:00");
  hide_past_release_and_show("shown-again-next-day.png");
  saved_as_kept("[role='dialog'] [data-field='note']", "standup moved #team", "メモを編集");
  auto notes_of = [&](const std::string& date) {
    nlohmann::json notes = nlohmann::json::array();
    const nlohmann::json day = answer_of("get_timeline", {{"date", date}});
    for (const auto& item : day["items"]) {
      if (item.value("kind", "") == "note") {
        notes.push_back(nlohmann::json::array({item["body"], item["tags"]}));
      }
    }
    EXPECT_TRUE(day.contains("items")) << day.dump();
    return notes;
  };
  EXPECT_EQ(notes_of(day_before).dump(), R"([["standup moved",["team"]]])");
  EXPECT_EQ(notes_of(today).dump(), "[]");
  expect_answers();
}

// A paste longer than the program keeps, then a note's editor opened with a change typed: when
// the page ends, everything but the paste comes back. A text that holds half a surrogate pair
// comes back after a release in the tray, with U+FFFD in its place.
TEST_F(EndedPageTest, ALongPasteLeavesTheRestOfThePageKept) {
  page_.add_program_argument("--release-page-after=1");
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  open_screen("/timeline", "タイムライン", "[data-field='add-note']");
  const std::string add = "[data-field='add-note']";
  const std::string editor = "[role='dialog'] [data-field='note']";
  const std::string value_of = "return document.querySelector(arguments[0]).value";
  ASSERT_TRUE(page_.set_value(add, "standup"));
  ASSERT_TRUE(page_.click("[data-action='add-note']"));
  ASSERT_TRUE(
      page_.wait_for("document.querySelector(" + nlohmann::json(add).dump() + ").value === ''"));
  ASSERT_TRUE(page_.set_value(add, std::string(300'000, 'x')));
  type_in_editor("button[aria-label='メモを編集']", editor, "standup moved #team");

  ASSERT_TRUE(kill_page_process()) << "no web process was started again";
  reattach();
  ASSERT_TRUE(shows(editor)) << "the editor did not come back";
  EXPECT_EQ(page_.run(value_of, {editor}), "standup moved #team");
  EXPECT_EQ(page_.run(value_of, {add}), "");

  // Half a pair typed in the editor (a text the driver cannot carry, so set by the page).
  ASSERT_EQ(page_.run("const e = document.querySelector(arguments[0]);"
                      "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')"
                      ".set.call(e, 'half \\ud83d pair');"
                      "e.dispatchEvent(new Event('input', {bubbles: true}));"
                      "return true;",
                      {editor}),
            true);
  std::this_thread::sleep_for(kHandedOver);
  hide_past_release_and_show("shown-again-half-pair.png");
  ASSERT_TRUE(shows(editor)) << "the editor did not come back";
  EXPECT_EQ(page_.run(value_of, {editor}), "half \uFFFD pair");
  expect_answers();
}

}  // namespace
}  // namespace km::testing
