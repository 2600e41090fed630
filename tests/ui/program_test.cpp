// The program as a user meets it, in a private desktop: start, tray, hotkey (pressed and held),
// single instance (with and without a session bus), the supervisor, deep links, closing to the
// tray, the database error dialog and quitting from the tray.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "main/supervisor.h"
#include "main/supervisor_notice.h"
#include "platform/tray.h"
#include "storage/sqlite.h"
#include "support/command_output.h"
#include "support/damaged_database.h"
#include "support/db_fixture.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"
#include "ui/desktop_session.h"
#include "ui/session_bus.h"
#include "ui/web_process.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<XDisplay>(session_.display());
    bus_ = std::make_unique<SessionBus>(session_.bus_address());
    ASSERT_TRUE(x_->ok());
    ASSERT_TRUE(bus_->ok());
  }

  // Starts the program and waits until its window shows and its tray item exists.
  Process start_and_wait() {
    Process program = session_.start_program();
    bool up = wait_until(
        [&] { return x_->find("main").has_value() && bus_->tray_property("Status").has_value(); });
    EXPECT_TRUE(up) << session_.program_output(0);
    return program;
  }

  // The program's error dialog, once it shows (none when it does not).
  std::optional<TopWindow> error_dialog() {
    std::optional<TopWindow> dialog;
    EXPECT_TRUE(wait_until([&] {
      dialog = x_->find("kestrowmark-dialog");
      return dialog.has_value();
    })) << session_.program_output(0);
    if (dialog) {
      EXPECT_EQ(dialog->title, "Kestrowmark");
    }
    return dialog;
  }

  // Closes the dialog as the user does; the program's exit code after it.
  std::optional<int> close_and_wait_exit(const TopWindow& dialog, Process& program) {
    x_->focus(dialog.id);
    x_->type_key("Escape");
    return program.wait_exit(60s);
  }

  // How many windows of the role "main" the display has.
  int main_windows() {
    int count = 0;
    for (const auto& w : x_->windows()) count += w.role == "main" ? 1 : 0;
    return count;
  }

  // The menu id of a tray item other than the toggle, found by its label.
  int item_id(platform::TrayItem which) {
    std::string label(platform::tray_item_label(which, util::Lang::Ja, false));
    for (const auto& item : bus_->tray_menu()) {
      if (item.label == label) return item.id;
    }
    return -1;
  }

  // (sessions, open sessions) as the program stored them.
  std::pair<int64_t, int64_t> timer_counts() {
    auto conn = sqlite::Connection::open(session_.app_data() / "kestrowmark.db");
    if (!conn) return {-1, -1};
    return {query_int(*conn, "SELECT COUNT(*) FROM timer_sessions"),
            query_int(*conn, "SELECT COUNT(*) FROM timer_sessions WHERE end IS NULL")};
  }

  // What a command run in the session (its display and bus) wrote to standard output.
  std::string run_in_session(const std::string& command) {
    std::string line = "env";
    for (const auto& [name, value] : session_.environment())
      line += " " + name + "='" + value + "'";
    return command_output(line + " " + command + " 2>/dev/null");
  }

  // The tray menu's labels are compared in Japanese, the language of a fresh data folder here.
  DesktopSession session_{SystemLanguage::kJapanese};
  std::unique_ptr<XDisplay> x_;
  std::unique_ptr<SessionBus> bus_;
};

TEST_F(ProgramTest, FirstStartCreatesTheDatabaseTheTrayAndTheHotkey) {
  Process program = start_and_wait();
  EXPECT_TRUE(std::filesystem::exists(session_.app_data() / "kestrowmark.db"));
  EXPECT_TRUE(std::filesystem::is_directory(session_.app_data() / "reports"));
  EXPECT_TRUE(std::filesystem::is_directory(session_.app_data() / "screenshots"));

  EXPECT_EQ(bus_->tray_property("Status"), "Active");
  EXPECT_EQ(bus_->tray_property("Title"), "Kestrowmark");
  // The item registered with the desktop's panel, under the program's connection.
  EXPECT_TRUE(wait_until([&] { return session_.tray_host().items().size() == 1; }));
  // The idle image, as a file a panel can load.
  auto icon = bus_->tray_property("IconName").value_or("");
  auto theme_path = bus_->tray_property("IconThemePath").value_or("");
  EXPECT_EQ(icon, "kestrowmark-idle");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(theme_path) / (icon + ".png")))
      << theme_path;
  std::vector<std::string> labels;
  for (const auto& item : bus_->tray_menu()) labels.push_back(item.label);
  std::vector<std::string> expected;
  for (auto item : platform::tray_menu_items()) {
    expected.emplace_back(platform::tray_item_label(item, util::Lang::Ja, false));
  }
  EXPECT_EQ(labels, expected);

  // The stopwatch hotkey is grabbed: nobody else can take Ctrl+Shift+S.
  EXPECT_TRUE(
      wait_until([&] { return x_->key_grabbed_elsewhere("s", kControlMask | kShiftMask); }));
  EXPECT_FALSE(x_->key_grabbed_elsewhere("s", kControlMask | kAltMask));

  // The URL scheme and start at login are registered with the desktop.
  auto url_entry = session_.data_home() / "applications" / "com.kestrowmark.app.desktop";
  auto login_entry = session_.config_home() / "autostart" / "com.kestrowmark.app.desktop";
  EXPECT_TRUE(std::filesystem::exists(url_entry));
  EXPECT_TRUE(std::filesystem::exists(login_entry));
  EXPECT_TRUE(program.running());
}

TEST_F(ProgramTest, TheHotkeyTogglesTheStopwatch) {
  Process program = start_and_wait();
  ASSERT_TRUE(
      wait_until([&] { return x_->key_grabbed_elsewhere("s", kControlMask | kShiftMask); }));
  auto counts = [&] { return timer_counts(); };
  ASSERT_EQ(counts(), std::make_pair(int64_t{0}, int64_t{0}));

  x_->type_key("s", {"Control_L", "Shift_L"});
  EXPECT_TRUE(wait_until([&] { return counts() == std::make_pair(int64_t{1}, int64_t{1}); }))
      << counts().first << " " << counts().second;
  EXPECT_TRUE(wait_until([&] { return bus_->tray_property("Title") != "Kestrowmark"; }))
      << "the tooltip shows the running stopwatch";

  x_->type_key("s", {"Control_L", "Shift_L"});
  EXPECT_TRUE(wait_until([&] { return counts() == std::make_pair(int64_t{1}, int64_t{0}); }))
      << counts().first << " " << counts().second;
  EXPECT_TRUE(wait_until([&] { return bus_->tray_property("Title") == "Kestrowmark"; }));
}

TEST_F(ProgramTest, AHeldHotkeyTogglesTheStopwatchOnceOnItsPress) {
  Process program = start_and_wait();
  ASSERT_TRUE(
      wait_until([&] { return x_->key_grabbed_elsewhere("s", kControlMask | kShiftMask); }));
  auto counts = [&] { return timer_counts(); };
  // Held past the server's repeat delay, which then repeats it many times a second.
  x_->hold_key("s", {"Control_L", "Shift_L"}, 3s);
  EXPECT_TRUE(wait_until([&] { return counts() == std::make_pair(int64_t{1}, int64_t{1}); }))
      << counts().first << " " << counts().second;
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(counts(), std::make_pair(int64_t{1}, int64_t{1})) << "the repeats toggled it";

  // Released after its modifiers (so its release no longer matches the combination), the next
  // hold toggles again, once, and so does a press after that.
  x_->hold_key("s", {"Control_L", "Shift_L"}, 2s, XDisplay::ReleaseOrder::ModifiersFirst);
  EXPECT_TRUE(wait_until([&] { return counts() == std::make_pair(int64_t{1}, int64_t{0}); }))
      << counts().first << " " << counts().second;
  x_->type_key("s", {"Control_L", "Shift_L"});
  EXPECT_TRUE(wait_until([&] { return counts() == std::make_pair(int64_t{2}, int64_t{1}); }))
      << counts().first << " " << counts().second;
  x_->hold_key("s", {"Control_L", "Shift_L"}, 2s);
  EXPECT_TRUE(wait_until([&] { return counts() == std::make_pair(int64_t{2}, int64_t{0}); }))
      << counts().first << " " << counts().second;
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(counts(), std::make_pair(int64_t{2}, int64_t{0}));
}

TEST_F(ProgramTest, AHotkeyTakenByAnotherProgramIsReportedAndStartUpGoesOn) {
  ASSERT_TRUE(x_->grab_key("s", kControlMask | kShiftMask));
  Process program = start_and_wait();
  EXPECT_TRUE(wait_until([&] {
    return session_.program_output(0).find("ストップウォッチのホットキー登録に失敗: ") !=
           std::string::npos;
  })) << session_.program_output(0);
  EXPECT_EQ(bus_->tray_property("Status"), "Active");
  EXPECT_TRUE(program.running());
}

TEST_F(ProgramTest, ClosingHidesAndASecondStartRaisesTheWindowAndExits) {
  Process first = start_and_wait();
  auto window = x_->find("main");
  ASSERT_TRUE(window);

  x_->request_close(window->id);
  ASSERT_TRUE(wait_until([&] { return !x_->find("main").has_value(); }));
  EXPECT_TRUE(first.running()) << "closing the window must not end the program";

  Process second = session_.start_program();
  EXPECT_EQ(second.wait_exit(60s), 0);
  EXPECT_TRUE(wait_until([&] { return x_->find("main").has_value(); }));
  EXPECT_TRUE(first.running());
  EXPECT_EQ(main_windows(), 1);
}

// Tray hosts that open the menu on a click of the icon do not tell the program of the click: the
// menu's own item brings the closed window back.
TEST_F(ProgramTest, TheTrayMenusWindowItemBringsTheClosedWindowBack) {
  Process program = start_and_wait();
  x_->request_close(x_->find("main")->id);
  ASSERT_TRUE(wait_until([&] { return !x_->find("main").has_value(); }));
  int show = -1;
  ASSERT_TRUE(wait_until([&] { return (show = item_id(platform::TrayItem::ShowWindow)) >= 0; }));
  ASSERT_TRUE(bus_->click_tray_item(show));
  EXPECT_TRUE(wait_until([&] { return x_->find("main").has_value(); }));
  EXPECT_EQ(main_windows(), 1);
  EXPECT_TRUE(program.running());
}

TEST_F(ProgramTest, WithoutASessionBusASecondStartSaysTheProgramRunsAndWritesNothing) {
  // A terminal whose bus address is stale: no start can hand over to another.
  const std::map<std::string, std::string> no_bus{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_.log_dir() / "gone-bus").string()}};
  Process first = session_.start_program({}, no_bus);
  ASSERT_TRUE(wait_until([&] { return x_->find("main").has_value(); }))
      << session_.program_output(0);
  const auto db_file = session_.app_data() / "kestrowmark.db";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(db_file); }));
  // The first program has settled (recording is off): what the folder holds, file by file.
  auto folder = [&] {
    std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::directory_iterator(session_.app_data())) {
      if (entry.is_regular_file()) {
        files[entry.path().filename()] = {entry.file_size(), entry.last_write_time()};
      }
    }
    return files;
  };
  std::this_thread::sleep_for(3s);
  const auto before = folder();

  Process second = session_.start_program({}, no_bus);
  EXPECT_EQ(second.wait_exit(60s), 1) << session_.program_output(1);
  EXPECT_NE(session_.program_output(1).find("既に実行中です"), std::string::npos)
      << session_.program_output(1);
  EXPECT_EQ(folder(), before) << "the second start wrote to the data folder";
  EXPECT_EQ(main_windows(), 1);
  EXPECT_TRUE(first.running()) << session_.program_output(0);
}

// The update's new program takes over the program's own process (an exec), whose parent is the
// supervisor that named itself in the environment: it runs as the supervised program and starts
// no supervisor of its own. A program whose parent is another process (one started from a window
// of the program, which inherits the variable) supervises itself.
TEST_F(ProgramTest, AProgramWhoseParentIsItsSupervisorRunsUnderItAndOthersGetTheirOwn) {
  struct Case {
    const char* name;
    pid_t named_supervisor;
    size_t program_processes;
  };
  for (const Case& c : {Case{"the parent", getpid(), 1}, Case{"another process", 1, 2}}) {
    SCOPED_TRACE(c.name);
    Process program = session_.start_program(
        {}, {{"KESTROWMARK_SUPERVISOR", std::to_string(c.named_supervisor)}});
    ASSERT_TRUE(wait_until([&] { return x_->find("main").has_value(); }));
    EXPECT_EQ(program_processes(session_.display()).size(), c.program_processes);
    program.terminate();
    ASSERT_TRUE(wait_until([&] { return program_processes(session_.display()).empty(); }));
  }
}

TEST_F(ProgramTest, ASecondStartWithASettingsLinkRaisesTheHiddenWindow) {
  Process first = start_and_wait();
  x_->request_close(x_->find("main")->id);
  ASSERT_TRUE(wait_until([&] { return !x_->find("main").has_value(); }));

  // An unknown target leaves the window alone.
  Process unknown = session_.start_program({"kestrowmark://nowhere"});
  EXPECT_EQ(unknown.wait_exit(60s), 0);
  Process link = session_.start_program({"kestrowmark://settings"});
  EXPECT_EQ(link.wait_exit(60s), 0);
  EXPECT_TRUE(wait_until([&] { return x_->find("main").has_value(); }));
}

// The file's check runs beside the start: the window may come up first, but the damaged file is
// refused with the same dialog, the program ends with 1 and the file stays as it was.
TEST_F(ProgramTest, ADamagedDatabaseShowsTheErrorDialogAndStaysAsItWas) {
  std::filesystem::create_directories(session_.app_data());
  write_damaged_database(session_.app_data());
  const auto file = session_.app_data() / "kestrowmark.db";
  const std::string before = slurp(file);
  Process program = session_.start_program();
  auto dialog = error_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(close_and_wait_exit(*dialog, program), 1) << session_.program_output(0);
  EXPECT_TRUE(slurp(file) == before);
}

TEST_F(ProgramTest, ANewerDatabaseShowsTheErrorDialogAndExitsWithOne) {
  std::filesystem::create_directories(session_.app_data());
  {
    auto conn = sqlite::Connection::open(session_.app_data() / "kestrowmark.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->run("PRAGMA user_version = 7"));
  }
  Process program = session_.start_program();
  auto dialog = error_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(program.running()) << "the dialog blocks until the user closes it";
  EXPECT_FALSE(bus_->tray_property("Status").has_value()) << "nothing after the database runs";
  EXPECT_EQ(close_and_wait_exit(*dialog, program), 1) << session_.program_output(0);
}

TEST_F(ProgramTest, TheTrayQuitItemExitsWithZero) {
  Process program = start_and_wait();
  int quit = -1;
  int pause = -1;
  ASSERT_TRUE(wait_until([&] {
    quit = item_id(platform::TrayItem::Quit);
    pause = item_id(platform::TrayItem::Pause15);
    return quit >= 0 && pause >= 0;
  }));
  // A pause timer of a quarter of an hour is running: the exit stops it instead of waiting.
  ASSERT_TRUE(bus_->click_tray_item(pause));
  ASSERT_TRUE(bus_->click_tray_item(quit));
  EXPECT_EQ(program.wait_exit(60s), 0) << session_.program_output(0);
  EXPECT_TRUE(wait_until([&] { return !bus_->name_has_owner(kAppName); }));
}

// The file's check reads the whole file before the start's first write; it runs only where it
// can find something. A clean end (the tray's Quit item, SIGTERM as at the session's end) records
// the file as it left it, and the next start finds it unchanged; after a kill, or a change made
// while the program was not running, the next start checks.
TEST_F(ProgramTest, OnlyAStartAfterAnEndThatWasNotCleanOrAChangeChecksTheFile) {
  const std::filesystem::path record = session_.app_data() / "kestrowmark.clean-end";
  const std::string checking = "checking the database file: ";
  int starts = 0;
  auto start = [&] {
    Process program = start_and_wait();
    ++starts;
    return program;
  };
  auto quit = [&](Process& program) {
    int id = -1;
    ASSERT_TRUE(wait_until([&] { return (id = item_id(platform::TrayItem::Quit)) >= 0; }));
    ASSERT_TRUE(bus_->click_tray_item(id));
    EXPECT_EQ(program.wait_exit(60s), 0) << session_.program_output(starts - 1);
  };
  auto output = [&] { return session_.program_output(starts - 1); };

  Process first = start();
  quit(first);
  EXPECT_EQ(output().find(checking), std::string::npos) << "a new file: " << output();
  EXPECT_TRUE(std::filesystem::exists(record));

  Process unchanged = start();
  ASSERT_EQ(::kill(unchanged.pid(), SIGTERM), 0);
  EXPECT_EQ(unchanged.wait_exit(60s), 128 + SIGTERM) << output();
  EXPECT_EQ(output().find(checking), std::string::npos) << output();
  EXPECT_TRUE(std::filesystem::exists(record)) << "SIGTERM ends the program cleanly";

  Process killed = start();
  EXPECT_FALSE(std::filesystem::exists(record)) << "a start takes the record away";
  for (const auto& p : program_processes(session_.display())) {
    if (p.parent == killed.pid()) ::kill(p.pid, SIGKILL);
  }
  EXPECT_TRUE(killed.wait_exit(60s).has_value());
  EXPECT_FALSE(std::filesystem::exists(record));

  Process after_kill = start();
  EXPECT_NE(output().find(checking + "the last end was not clean"), std::string::npos) << output();
  quit(after_kill);
  ASSERT_TRUE(std::filesystem::exists(record));
  {
    auto conn = sqlite::Connection::open(session_.app_data() / "kestrowmark.db");
    ASSERT_TRUE(conn && conn->run("INSERT INTO manual_notes(created_at, body, tags) VALUES "
                                  "(1, 'written by another tool', '[]')"));
  }
  Process changed = start();
  EXPECT_NE(output().find(checking + "the file changed while the program was not running"),
            std::string::npos)
      << output();
  quit(changed);
}

// Each start is a fresh run of the executable under its supervisor: the engine's threads, running
// in the supervisor before main(), hold locks that a copy of the supervisor would keep held for
// ever, stuck before its window at a full core. Only an exec'd program has an environment that
// names its supervisor from its start.
TEST_F(ProgramTest, ManyStartsInARowEachShowTheirWindow) {
  constexpr int kStarts = 10;
  for (int i = 0; i < kStarts; ++i) {
    SCOPED_TRACE("start " + std::to_string(i + 1));
    Process supervisor = session_.start_program();
    ASSERT_TRUE(wait_until([&] { return x_->find("main").has_value(); }))
        << session_.program_output(i);
    std::optional<ProgramProcess> program;
    for (const auto& p : program_processes(session_.display())) {
      if (p.parent == supervisor.pid()) program = p;
    }
    ASSERT_TRUE(program) << "the program runs under its supervisor";
    const std::string environment = slurp("/proc/" + std::to_string(program->pid) + "/environ");
    EXPECT_NE(environment.find("KESTROWMARK_SUPERVISOR=" + std::to_string(supervisor.pid()) + '\0'),
              std::string::npos);
    supervisor.terminate();
    ASSERT_TRUE(wait_until([&] { return program_processes(session_.display()).empty(); }));
    ASSERT_TRUE(wait_until([&] { return !bus_->name_has_owner(kAppName); }));
  }
}

// A program that keeps failing is given up after a few restarts a minute; nothing records until
// the user starts it again, so the user is told on the desktop and not only on standard error.
// SIGTRAP is how the page engine's own checks end the program (the toolkit ignores SIGPIPE).
TEST_F(ProgramTest, AProgramThatKeepsFailingIsGivenUpAndTheUserIsToldOnTheDesktop) {
  Process daemon({"dunst"}, session_.environment(), session_.log_dir() / "dunst.log");
  ASSERT_TRUE(wait_until([&] {
    return run_in_session(
               "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
               "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
               "string:org.freedesktop.Notifications")
               .find("boolean true") != std::string::npos;
  })) << "dunst did not take the notification service";
  Process supervisor = start_and_wait();
  std::set<pid_t> ended;
  while (!supervisor.wait_exit(std::chrono::milliseconds(0))) {
    std::optional<pid_t> next;
    ASSERT_TRUE(wait_until([&] {
      for (const auto& p : program_processes(session_.display())) {
        if (p.parent == supervisor.pid() && !ended.contains(p.pid)) next = p.pid;
      }
      return next.has_value() || supervisor.wait_exit(std::chrono::milliseconds(0)).has_value();
    })) << "the program was neither started again nor given up";
    if (!next) break;
    ASSERT_EQ(kill(*next, SIGTRAP), 0);
    ended.insert(*next);
    ASSERT_LE(ended.size(), size_t{main::kMaxRestarts + 1});
  }
  EXPECT_EQ(supervisor.wait_exit(60s), 128 + SIGTRAP) << session_.program_output(0);
  // Under the sanitizers the first fault is left ended, for its report.
  if (!km::testing::kSanitized) {
    EXPECT_EQ(ended.size(), size_t{main::kMaxRestarts + 1});
  }
  EXPECT_NE(session_.program_output(0).find("not started again"), std::string::npos)
      << session_.program_output(0);
  const std::string text(main::given_up_text(util::Lang::Ja));
  EXPECT_TRUE(wait_until([&] {
    run_in_session("dunstctl close-all");
    return run_in_session("dunstctl history").find(text) != std::string::npos;
  })) << run_in_session("dunstctl history");
}

// A grab holds a key code; after a switch of the keyboard layout the combination's letter is on
// another key, and the old code types another letter (Ctrl+Shift+O in Dvorak).
TEST_F(ProgramTest, TheHotkeyFollowsAKeyboardLayoutChange) {
  Process program = start_and_wait();
  ASSERT_TRUE(
      wait_until([&] { return x_->key_grabbed_elsewhere("s", kControlMask | kShiftMask); }));
  ASSERT_EQ(std::system(("setxkbmap -display " + session_.display() + " dvorak").c_str()), 0);
  // A new connection reads the new layout's key map.
  XDisplay dvorak(session_.display());
  ASSERT_TRUE(dvorak.ok());
  EXPECT_TRUE(wait_until([&] {
    return dvorak.key_grabbed_elsewhere("s", kControlMask | kShiftMask) &&
           !dvorak.key_grabbed_elsewhere("o", kControlMask | kShiftMask);
  })) << "the grab stayed on the key of the old layout";

  dvorak.type_key("s", {"Control_L", "Shift_L"});
  EXPECT_TRUE(wait_until([&] { return timer_counts() == std::make_pair(int64_t{1}, int64_t{1}); }))
      << timer_counts().first << " " << timer_counts().second;
  EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace km::testing
