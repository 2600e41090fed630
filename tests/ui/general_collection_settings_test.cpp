// The general and collection settings tabs in the real window: every control saves its own
// field, a save the program refuses brings the stored value back, exclusion rules go out as one
// whole list, and the JSON export and import run through the desktop's file dialogs.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "model/database.h"
#include "storage/sqlite.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "ui/desktop_session.h"
#include "ui/desktop_user.h"
#include "ui/page_driver.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using nlohmann::json;

enum class Kind { Select, Number, Time, Switch };

struct Control {
  std::string tab;
  std::string field;
  Kind kind;
  json saved;    // what a first change stores (a switch flips instead)
  json refused;  // a second change, which the program refuses
};

class SettingsTabsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = must(model::open_database(session_.app_data()));
    for (auto [key, value] : {std::pair{"language", "\"en\""},
                              {"onboarding_completed", "true"},
                              {"log_retention_enabled", "false"}}) {
      must(
          conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   std::string_view(key), std::string_view(value)));
    }
    // The program refuses to store the fields the test names in this table.
    must(conn.run("CREATE TABLE test_refused (key TEXT PRIMARY KEY)"));
    for (const char* when : {"INSERT", "UPDATE"}) {
      must(conn.run(std::string("CREATE TRIGGER test_refuse_") + when + " BEFORE " + when +
                    " ON settings WHEN NEW.key IN (SELECT key FROM test_refused) "
                    "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    }
    std::string failure;
    ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
    // Counts the answered saves, so a check can wait for the program's answer.
    page_.run(R"(
      window.__saves = 0;
      const handler = window.webkit.messageHandlers.km;
      // Held, so the handler object keeps the replaced method instead of being made anew.
      window.__kmHandler = handler;
      const post = handler.postMessage.bind(handler);
      handler.postMessage = (message) => {
        const reply = post(message);
        if (message && message.cmd === 'update_settings') reply.finally(() => window.__saves++);
        return reply;
      };
    )");
  }

  void refuse(const std::string& key) {
    auto conn = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
    must(conn.run("INSERT OR IGNORE INTO test_refused (key) VALUES (?1)", std::string_view(key)));
  }

  json settings() { return json::parse(page_.invoke("get_settings").value("ok", "null")); }
  int saves() { return page_.run("return window.__saves").get<int>(); }

  std::string selector(const std::string& field) { return "[data-setting=" + field + "]"; }

  // What the control shows, in the stored value's type.
  json shown(const Control& c) {
    std::string s = json(selector(c.field)).dump();
    switch (c.kind) {
      case Kind::Switch:
        return page_.run("return document.querySelector(" + s + ").checked");
      case Kind::Number:
        return page_.run("return Number(document.querySelector(" + s + ").value)");
      default:
        return page_.run("return document.querySelector(" + s + ").value");
    }
  }

  // Changes the control as a user does: picks, types and leaves the field, or flips the switch.
  // A refused value is put back by the program: then the field is typed once.
  void change(const Control& c, const json& value, bool until_kept = true) {
    std::string s = selector(c.field);
    switch (c.kind) {
      case Kind::Switch:
        if (shown(c) != value) {
          ASSERT_TRUE(page_.click(s));
        }
        break;
      case Kind::Number: {
        // A tab only just opened can take the events and still put the value it loaded back
        // over the one typed: type again until the field keeps it, as a user would.
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        for (int attempt = 0; attempt < 20; ++attempt) {
          const json outcome = page_.run(R"(
            const [selector, text] = arguments;
            const e = document.querySelector(selector);
            if (!e) return "missing";
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, text);
            e.dispatchEvent(new Event('input', {bubbles: true}));
            e.dispatchEvent(new FocusEvent('focusout', {bubbles: true}));
            return "typed";)",
                                         {s, text});
          ASSERT_EQ(outcome, "typed");
          if (!until_kept) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          if (page_.run("return document.querySelector(arguments[0])?.value;", {s}) == text) break;
        }
        break;
      }
      default:
        ASSERT_TRUE(page_.set_value(s, value.get<std::string>()));
    }
  }

  void open_tab(const std::string& tab) {
    page_.go(tab);
    ASSERT_TRUE(page_.wait_for("document.querySelector('[data-setting]')"));
  }

  unsigned long main_window() {
    XDisplay x(session_.display());
    auto window = x.find("main");
    return window ? window->id : 0;
  }

  void save_picture(const std::string& name) {
    XDisplay x(session_.display());
    EXPECT_TRUE(x.save_png(main_window(), std::filesystem::path(KM_ARTIFACTS_DIR) / name));
  }

  bool toast(const std::string& kind, const std::string& text) {
    return page_.wait_for("[...document.querySelectorAll('.km-toast[data-kind=" + kind +
                          "]')].some((t) => t.textContent.includes(" + json(text).dump() + "))");
  }

  DesktopSession session_;
  PageDriver page_{session_};
  TempDir out_;
};

TEST_F(SettingsTabsWindowTest, EachControlSavesItsFieldAndARefusalShowsTheStoredValue) {
  const std::vector<Control> controls = {
      {"/settings", "autostart", Kind::Switch, {}, {}},
      // Stored off by the fixture: the first flip lets the days field below be edited.
      {"/settings", "log_retention_enabled", Kind::Switch, {}, {}},
      {"/settings", "log_retention_days", Kind::Number, 45, 60},
      {"/settings/collection", "collect_interval", Kind::Number, 7, 9},
      {"/settings/collection", "afk_timeout", Kind::Number, 240, 300},
      {"/settings/collection", "start_of_day", Kind::Time, "05:30", "06:00"},
      {"/settings/collection", "min_event_duration", Kind::Number, 3, 4},
      {"/settings/collection", "screenshot_enabled", Kind::Switch, {}, {}},
      {"/settings/collection", "screenshot_interval", Kind::Number, 8, 10},
      {"/settings/collection", "screenshot_scope", Kind::Select, "all_monitors", "active_window"},
      {"/settings/collection", "screenshot_retention_days", Kind::Number, 14, 21},
      {"/settings/collection", "web_capture_enabled", Kind::Switch, {}, {}},
      {"/settings/collection", "web_capture_url_path", Kind::Switch, {}, {}},
      {"/settings", "language", Kind::Select, "ja", "fr"},
  };
  std::string tab;
  for (const auto& c : controls) {
    SCOPED_TRACE(c.field);
    if (c.tab != tab) {
      tab = c.tab;
      open_tab(tab);
      save_picture(tab == "/settings" ? "settings-general.png" : "settings-collection.png");
    }
    ASSERT_TRUE(page_.wait_for("document.querySelector(" + json(selector(c.field)).dump() + ")"));
    // A switch is flipped from whatever it starts at, and then back.
    json saved = c.kind == Kind::Switch ? json(shown(c) != true) : c.saved;
    json refused = c.kind == Kind::Switch ? json(!saved.get<bool>()) : c.refused;

    int before = saves();
    change(c, saved);
    EXPECT_TRUE(wait_until([&] { return saves() > before && settings()[c.field] == saved; }))
        << settings()[c.field];
    EXPECT_EQ(shown(c), saved);

    refuse(c.field);
    before = saves();
    change(c, refused, false);
    EXPECT_TRUE(wait_until([&] { return saves() > before && shown(c) == saved; })) << shown(c);
    EXPECT_EQ(settings()[c.field], saved);
  }
  // The stored language is the page's language, also after the refusal.
  EXPECT_TRUE(page_.wait_for("document.documentElement.lang === 'ja'"));
}

// Auto-delete removes at its next run whatever lies beyond its limit: with a record of 2001 in
// the database, switching it on asks first and names the day; Cancel stores nothing.
TEST_F(SettingsTabsWindowTest, AutoDeleteAsksFirstWhenOlderRecordsExist) {
  const auto old_sessions = [&] {
    auto conn = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
    auto stmt = must(conn.query("SELECT COUNT(*) FROM timer_sessions WHERE start < 1000001000"));
    EXPECT_TRUE(must(stmt.step()));
    return stmt.column_int64(0);
  };
  {
    auto conn = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
    must(
        conn.run("INSERT INTO timer_sessions (start, end, tag, created_at) "
                 "VALUES (1000000000, 1000000600, 'old', 1000000000)"));
  }
  open_tab("/settings");
  const Control retention{"/settings", "log_retention_enabled", Kind::Switch, {}, {}};
  const std::string question =
      "document.querySelector('[role=dialog]')?.textContent.match(/before \\d{4}-\\d\\d-\\d\\d/)";
  change(retention, true);
  ASSERT_TRUE(page_.wait_for(question)) << page_.text("main").substr(0, 200);
  EXPECT_EQ(saves(), 0);
  ASSERT_TRUE(page_.click_button("Cancel"));
  ASSERT_TRUE(page_.wait_for("!document.querySelector('[role=dialog]')"));
  EXPECT_EQ(shown(retention), false);
  EXPECT_EQ(settings()["log_retention_enabled"], false);
  EXPECT_EQ(saves(), 0);
  EXPECT_EQ(old_sessions(), 1);

  change(retention, true);
  ASSERT_TRUE(page_.wait_for(question));
  ASSERT_TRUE(page_.click_button("OK"));
  EXPECT_TRUE(wait_until([&] { return settings()["log_retention_enabled"] == true; }));
}

TEST_F(SettingsTabsWindowTest, FieldsThePageCannotStoreAreNotSent) {
  open_tab("/settings/collection");
  const json stored = settings();
  int before = saves();
  // Below the minimum, not a number, and an emptied start of day: nothing goes out and the
  // stored value comes back.
  Control interval{"", "collect_interval", Kind::Number, 0, 0};
  Control retention{"", "screenshot_retention_days", Kind::Number, 0, 0};
  Control start{"", "start_of_day", Kind::Time, "", ""};
  change(interval, "0");
  change(retention, "-3");
  change(start, "");
  EXPECT_TRUE(wait_until([&] {
    return shown(interval) == stored["collect_interval"] &&
           shown(retention) == stored["screenshot_retention_days"] &&
           shown(start) == stored["start_of_day"];
  }));
  EXPECT_EQ(saves(), before);
  EXPECT_EQ(settings(), stored);

  // Typed on the keyboard: a minus sign stays in the field (it was once made "0", so "-7" came
  // out as 7), and leaving the field says why nothing was kept.
  const std::string field = json(selector(retention.field)).dump();
  ASSERT_TRUE(page_.run("const e = document.querySelector(" + field + "); e.focus(); " +
                        "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')" +
                        ".set.call(e, ''); e.dispatchEvent(new Event('input', {bubbles: true})); " +
                        "return document.activeElement === e;") == true);
  ASSERT_TRUE(type_into_window(session_.display(), main_window(), "-7"));
  EXPECT_TRUE(page_.wait_for("document.querySelector(" + field + ").value === '-7'"))
      << shown(retention);
  ASSERT_TRUE(type_into_window(session_.display(), main_window(), "\t"));
  EXPECT_TRUE(
      page_.wait_for("document.querySelector('[data-role=number-refused]')?.textContent "
                     "=== 'Not saved: the lowest value is 1'"));
  EXPECT_TRUE(wait_until([&] { return shown(retention) == stored["screenshot_retention_days"]; }));
  EXPECT_EQ(saves(), before);
  EXPECT_EQ(settings(), stored);
}

TEST_F(SettingsTabsWindowTest, TheHotkeyIsRecordedAndAKeyHeldElsewhereIsRefused) {
  open_tab("/settings");
  auto record = [&](const std::string& code, const std::string& key) {
    ASSERT_TRUE(page_.click("[data-role=hotkey]"));
    ASSERT_TRUE(
        page_.wait_for("document.querySelector('[data-role=hotkey]').textContent"
                       ".includes('Press a key')"));
    ASSERT_TRUE(page_.run(R"(
      const [code, key] = arguments;
      document.querySelector('[data-role=hotkey]').dispatchEvent(new KeyboardEvent('keydown',
        {key, code, ctrlKey: true, altKey: true, bubbles: true, cancelable: true}));
      return true;)",
                          {code, key}) == true);
  };
  int before = saves();
  record("KeyK", "k");
  ASSERT_TRUE(wait_until([&] { return saves() > before; }));
  const json stored = settings()["stopwatch_hotkey"];
  EXPECT_NE(stored.get<std::string>().find('K'), std::string::npos) << stored;
  XDisplay x(session_.display());
  EXPECT_TRUE(x.key_grabbed_elsewhere("k", kControlMask | kAltMask));

  // Another program holds Ctrl+Alt+J: the program refuses it and the recorder shows the stored key.
  ASSERT_TRUE(x.grab_key("j", kControlMask | kAltMask));
  const std::string shown_before = page_.text("[data-role=hotkey]");
  before = saves();
  record("KeyJ", "j");
  ASSERT_TRUE(wait_until([&] { return saves() > before; }));
  EXPECT_TRUE(page_.wait_for("document.body.textContent.includes('already in use')"));
  EXPECT_TRUE(page_.wait_for("document.querySelector('[data-role=hotkey]').textContent === " +
                             json(shown_before).dump()));
  EXPECT_EQ(settings()["stopwatch_hotkey"], stored);

  // A text the grab cannot read is refused the same way, and the stored key keeps working.
  const std::string unreadable = "Control+F99999999999";
  const json refused =
      page_.invoke("update_settings", {{"patch", {{"stopwatch_hotkey", unreadable}}}});
  EXPECT_NE(refused.value("err", "").find("ホットキー「" + unreadable + "」の登録に失敗しました"),
            std::string::npos)
      << refused;
  EXPECT_TRUE(x.key_grabbed_elsewhere("k", kControlMask | kAltMask));
  EXPECT_EQ(settings()["stopwatch_hotkey"], stored);

  // Nor does the program take a key the user types or moves the focus with, from any sender.
  for (const std::string typing : {"Shift+Tab", "Shift+S"}) {
    const json taken = page_.invoke("update_settings", {{"patch", {{"stopwatch_hotkey", typing}}}});
    EXPECT_NE(taken.value("err", "").find("Control、Alt または Super が必要です"),
              std::string::npos)
        << taken;
    EXPECT_FALSE(x.key_grabbed_elsewhere("Tab", kShiftMask));
    EXPECT_EQ(settings()["stopwatch_hotkey"], stored);
  }
}

TEST_F(SettingsTabsWindowTest, ExclusionRulesAreEditedAndSentWhole) {
  open_tab("/settings/collection");
  ASSERT_TRUE(page_.wait_for("document.querySelector('[data-form=value]')"));
  auto add = [&](const std::string& field, const std::string& match, const std::string& value) {
    // The form holds all three once the page has rendered them.
    const std::string held =
        "document.querySelector('[data-form=field]').value === " + json(field).dump() +
        " && document.querySelector('[data-form=match]').value === " + json(match).dump() +
        " && document.querySelector('[data-form=value]').value === " + json(value).dump() +
        " && !document.querySelector('[data-action=add-rule]').disabled";
    ASSERT_TRUE(wait_until([&] {
      page_.set_value("[data-form=field]", field);
      page_.set_value("[data-form=match]", match);
      page_.set_value("[data-form=value]", value);
      return page_.wait_for(held, std::chrono::seconds(2));
    }));
    ASSERT_TRUE(page_.click("[data-action=add-rule]"));
  };
  auto stored = [&] { return settings()["exclude_rules"]; };
  add("app", "contains", "keepass");
  add("title", "regex", "^Private");
  // The same rule twice is one rule.
  add("app", "contains", "keepass");
  const json two = json::array(
      {{{"field", "app"}, {"match_type", "contains"}, {"value", "keepass"}, {"ignore_case", true}},
       {{"field", "title"},
        {"match_type", "regex"},
        {"value", "^Private"},
        {"ignore_case", true}}});
  EXPECT_TRUE(wait_until([&] { return stored() == two; })) << stored();

  // A pattern that could run away is flagged before it is added.
  ASSERT_TRUE(page_.set_value("[data-form=match]", "regex"));
  ASSERT_TRUE(page_.set_value("[data-form=value]", "(a+)+$"));
  EXPECT_TRUE(page_.wait_for("document.querySelector('[data-role=regex-warning]')"));
  ASSERT_TRUE(page_.set_value("[data-form=value]", ""));
  save_picture("settings-collection-rules.png");

  // Removing the first rule sends the rest of the list.
  ASSERT_TRUE(page_.click("[data-role=rule] button[aria-label]"));
  EXPECT_TRUE(wait_until([&] { return stored() == json::array({two[1]}); })) << stored();

  // A pattern the program cannot compile is refused in the page's language, without the error
  // code, and stays in the field to be corrected.
  add("title", "regex", "(a");
  EXPECT_TRUE(
      page_.wait_for("document.querySelector('[data-role=rules-error]')?.textContent === "
                     "'Failed to save rules: The regular expression is not valid: (a'"))
      << page_.text("[data-role=rules-error]");
  EXPECT_EQ(page_.run("return document.querySelector('[data-form=value]').value"), "(a");
  EXPECT_EQ(stored(), json::array({two[1]}));

  // A list the program refuses is reported and the stored list comes back.
  refuse("exclude_rules");
  add("domain", "contains", "bank.example");
  // A domain rule comes with the way to let the browser's page be read.
  EXPECT_TRUE(
      page_.wait_for("document.querySelector('[data-role=domain-rule-notice]')?.textContent."
                     "includes('--force-renderer-accessibility')"));
  // (The pattern's refusal has made way for this one.)
  EXPECT_TRUE(
      page_.wait_for("document.querySelector('[data-role=rules-error]')?.textContent.includes("
                     "'(a') === false"));
  EXPECT_TRUE(page_.wait_for(
      "document.querySelectorAll('[data-role=rule]').length === 1 && "
      "!document.querySelector('[data-role=rule]').textContent.includes('bank.example')"));
  EXPECT_EQ(stored(), json::array({two[1]}));
}

TEST_F(SettingsTabsWindowTest, TheJsonExportAndImportRunThroughTheFileDialogs) {
  {
    auto conn = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
    must(
        conn.run("INSERT INTO buckets (id, type, created) VALUES ('test-window_box', "
                 "'currentwindow', '2024-01-01T00:00:00Z')"));
    for (int i = 0; i < 3; ++i) {
      must(conn.run(
          "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
          "('test-window_box', ?1, ?2, ?3)",
          int64_t{1700000000 + i * 60}, int64_t{1700000030 + i * 60},
          std::string_view(R"({"app":"editor","title":"file )" + std::to_string(i) + R"("})")));
    }
  }
  open_tab("/settings");
  ASSERT_TRUE(page_.wait_for("document.querySelector('[data-action=export-json]')"));
  auto file = out_.path() / "backup.json";
  ASSERT_TRUE(page_.click("[data-action=export-json]"));
  ASSERT_TRUE(
      answer_file_dialog(session_.display(), main_window(), file.string(), FileDialogKind::Save));
  EXPECT_TRUE(toast("success", "Export complete"));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("file 2"), std::string::npos) << text.str().substr(0, 400);

  // The events are gone from the store, and the file brings them back.
  {
    auto conn = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
    must(conn.run("DELETE FROM events WHERE bucket_id = 'test-window_box'"));
  }
  ASSERT_TRUE(page_.click("[data-action=import-json]"));
  ASSERT_TRUE(
      answer_file_dialog(session_.display(), main_window(), file.string(), FileDialogKind::Open));
  EXPECT_TRUE(toast("success", "Imported 3 events"));
  auto conn = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM events WHERE bucket_id = 'test-window_box'"), 3);

  // An event whose stored data cannot be read costs only itself: the others are exported, and
  // the user is told which record was left out, without the program's error code or the
  // reader's text.
  must(
      conn.run("INSERT INTO events (id, bucket_id, starttime, endtime, data) VALUES "
               "(99, 'test-window_box', 1700003600, 1700003660, '{oops')"));
  auto rest = out_.path() / "rest.json";
  ASSERT_TRUE(page_.click("[data-action=export-json]"));
  ASSERT_TRUE(
      answer_file_dialog(session_.display(), main_window(), rest.string(), FileDialogKind::Save));
  EXPECT_TRUE(toast("error", "Exported without 1 stored records that could not be read: #99 "));
  EXPECT_FALSE(page_
                   .run("return [...document.querySelectorAll('.km-toast')].some((t) => "
                        "/SERIALIZATION|json\\.exception/.test(t.textContent))")
                   .get<bool>());
  std::ifstream written(rest);
  const auto exported = json::parse(written);
  EXPECT_EQ(exported["buckets"]["test-window_box"]["events"].size(), 3u);
}

// The delete-all question is a warning with No and Yes: their access keys answer it.
TEST_F(SettingsTabsWindowTest, DeleteAllAsksYesOrNo) {
  {
    auto conn = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
    must(
        conn.run("INSERT INTO buckets (id, type, created) VALUES ('test-window_box', "
                 "'currentwindow', '2024-01-01T00:00:00Z')"));
    must(conn.run(
        "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
        "('test-window_box', 1700000000, 1700000030, '{\"app\":\"editor\",\"title\":\"x\"}')"));
  }
  auto events = [&] {
    auto conn = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
    return query_int(conn, "SELECT COUNT(*) FROM events");
  };
  open_tab("/settings");
  XDisplay x(session_.display());
  // Answers the question with the access key; true once the question has closed.
  auto answer = [&](const std::string& key, const std::string& picture) {
    std::optional<TopWindow> dialog;
    if (!page_.click("[data-action=delete-all]") || !wait_until([&] {
          dialog = x.find("kestrowmark-dialog");
          return dialog.has_value();
        })) {
      return false;
    }
    if (!picture.empty()) {
      // The warning icon is drawn once the dialog has painted.
      EXPECT_TRUE(
          wait_until([&] { return x.coloured_pixels(dialog->id) > 100; }, std::chrono::seconds(10)))
          << "no warning icon: " << x.coloured_pixels(dialog->id);
      EXPECT_TRUE(x.save_png(dialog->id, std::filesystem::path(KM_ARTIFACTS_DIR) / picture));
    }
    return wait_until(
        [&] {
          if (auto open = x.find("kestrowmark-dialog"); !open) return true;
          x.focus(dialog->id);
          x.type_key(key, {"Alt_L"});
          return wait_until([&] { return !x.find("kestrowmark-dialog").has_value(); },
                            std::chrono::seconds(2));
        },
        std::chrono::seconds(20));
  };
  ASSERT_TRUE(answer("n", "delete-all-question.png"));
  EXPECT_EQ(events(), 1);
  ASSERT_TRUE(answer("y", ""));
  EXPECT_TRUE(toast("success", "Deleted 1 events"));
  EXPECT_EQ(events(), 0);
}

TEST_F(SettingsTabsWindowTest, TheAboutBlockShowsTheVersionAndTheUpdateBlockFollowsItsState) {
  open_tab("/settings");
  json info = json::parse(page_.invoke("get_app_info").value("ok", "{}"));
  EXPECT_TRUE(page_.wait_for("document.querySelector('[data-role=version]').textContent === " +
                             json(info.value("name", "") + " " + info.value("version", "")).dump()))
      << page_.text("[data-role=version]");
  const bool supported = page_.invoke("is_update_supported").value("ok", "") == "true";
  if (!supported) {
    // Without a release feed the update rows stay away.
    EXPECT_EQ(page_.run("return document.querySelector('[data-setting=update_check_enabled]')"),
              nullptr);
    return;
  }
  ASSERT_TRUE(page_.wait_for("document.querySelector('[data-setting=update_check_enabled]')"));
  if (page_.run("return document.querySelector('[data-setting=update_check_enabled]').checked") !=
      true) {
    ASSERT_TRUE(page_.click("[data-setting=update_check_enabled]"));
  }
  EXPECT_TRUE(page_.wait_for("document.querySelector('[data-role=update-block]')"));
  save_picture("settings-about.png");
}

}  // namespace
}  // namespace km::testing
