// The reports screen in the real window against stored reports: the Markdown as the user sees
// it, links that leave the window alone, copy and save, and a stored failure with its Regenerate.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/database.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "ui/desktop_session.h"
#include "ui/desktop_user.h"
#include "ui/page_driver.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using nlohmann::json;

std::string day_key(int days_ago) {
  std::time_t t = std::time(nullptr) - days_ago * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

const std::string kReportDay = day_key(2);
const std::string kFailedDay = day_key(3);

const std::string kMarkdown =
    "# Day summary\n"
    "\n"
    "- wrote the parser\n"
    "- reviewed <b>two</b> changes\n"
    "\n"
    "Read [the notes](https://notes.example/day) or [mail](mailto:me@example.org), "
    "[a script](javascript:alert(1)), [a file](other.md).\n";

class ReportsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = must(model::open_database(session_.app_data()));
    for (auto [key, value] : {std::pair{"language", "\"en\""}, {"onboarding_completed", "true"}}) {
      must(
          conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   std::string_view(key), std::string_view(value)));
    }
    for (const auto& day : {day_key(5), kReportDay}) {
      must(
          conn.run("INSERT INTO daily_reports (date, markdown, model, generated_at) "
                   "VALUES (?1, ?2, 'test-model', 1700000000)",
                   std::string_view(day), std::string_view(kMarkdown)));
    }
    must(
        conn.run("INSERT INTO report_generation_errors (date, phase, message, occurred_at) "
                 "VALUES (?1, 'generate', 'The model stopped answering.', 1700000000)",
                 std::string_view(kFailedDay)));
    install_browser();
    std::string failure;
    ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
    page_.go("/reports");
  }

  // The desktop's default browser for web addresses only writes down what it was asked to open.
  void install_browser() {
    auto script = session_.data_home() / "record-url";
    std::filesystem::create_directories(session_.data_home() / "applications");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::ofstream(session_.data_home() / "applications" / "km-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/"
           "mailto;\n";
    std::filesystem::create_directories(session_.config_home());
    std::ofstream(session_.config_home() / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=km-test-browser.desktop\n"
           "x-scheme-handler/https=km-test-browser.desktop\n"
           "x-scheme-handler/mailto=km-test-browser.desktop\n";
  }

  void pick_day(const std::string& day) {
    ASSERT_TRUE(page_.set_value("input[type=date]", day));
    ASSERT_TRUE(
        page_.wait_for("document.querySelector('input[type=date]').value === " + json(day).dump()));
  }

  unsigned long main_window() {
    XDisplay x(session_.display());
    auto window = x.find("main");
    return window ? window->id : 0;
  }

  void save_picture(const std::string& name) {
    XDisplay x(session_.display());
    std::filesystem::path file = std::filesystem::path(KM_ARTIFACTS_DIR) / name;
    EXPECT_TRUE(x.save_png(main_window(), file));
  }

  bool toast(const std::string& kind, const std::string& text) {
    return page_.wait_for("[...document.querySelectorAll('.km-toast[data-kind=" + kind +
                          "]')].some((t) => t.textContent.includes(" + json(text).dump() + "))");
  }

  DesktopSession session_;
  PageDriver page_{session_};
  TempDir out_;
  std::filesystem::path opened_ = out_.path() / "opened.txt";
};

TEST_F(ReportsScreenTest, AStoredReportRendersAndItsLinksNeverMoveTheWindow) {
  pick_day(kReportDay);
  ASSERT_TRUE(page_.wait_for("document.querySelector('.km-report-md h1')"));
  EXPECT_EQ(page_.text(".km-report-md h1"), "Day summary");
  EXPECT_EQ(page_.run("return [...document.querySelectorAll('.km-report-md li')].map((l) => "
                      "l.textContent)"),
            json({"wrote the parser", "reviewed <b>two</b> changes"}));
  // Raw HTML is text: no element came of it.
  EXPECT_EQ(page_.run("return document.querySelectorAll('.km-report-md b').length"), 0);
  EXPECT_EQ(page_.run("return [...document.querySelectorAll('.km-report-md a')].map((a) => "
                      "a.getAttribute('href'))"),
            json({"https://notes.example/day", "mailto:me@example.org", "", "other.md"}));
  // The strip holds the dates with a report, newest first, the shown one marked.
  EXPECT_EQ(page_.run("return [...document.querySelectorAll('[data-role=date-strip] button')]"
                      ".map((b) => b.textContent)"),
            json({kReportDay, day_key(5)}));
  save_picture("reports.png");

  const std::string href = page_.run("return location.href");
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(page_.run("document.querySelectorAll('.km-report-md a')[arguments[0]].click(); "
                          "return true;",
                          {i}) == true);
  }
  // Only the web address went out, to the desktop's browser.
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(opened_); }));
  EXPECT_TRUE(wait_until([&] { return slurp(opened_) == "https://notes.example/day\n"; }))
      << slurp(opened_);
  EXPECT_EQ(page_.run("return location.href"), href);
  EXPECT_TRUE(page_.wait_for("document.querySelector('.km-report-md h1')"));
}

TEST_F(ReportsScreenTest, CopyAndSaveHandOverTheStoredMarkdown) {
  pick_day(kReportDay);
  ASSERT_TRUE(page_.wait_for("document.querySelector('[data-action=copy-md]')"));
  ASSERT_TRUE(page_.click("[data-action=copy-md]"));
  EXPECT_TRUE(toast("success", "Copied to clipboard"));
  EXPECT_EQ(clipboard_text(session_.display()).value_or("<none>"), kMarkdown);

  auto file = out_.path() / "day.md";
  ASSERT_TRUE(page_.click("[data-action=save-md]"));
  ASSERT_TRUE(
      answer_file_dialog(session_.display(), main_window(), file.string(), FileDialogKind::Save));
  EXPECT_TRUE(wait_until([&] { return slurp(file) == kMarkdown; })) << slurp(file);
  EXPECT_TRUE(toast("success", "Saved"));
}

TEST_F(ReportsScreenTest, AStoredFailureShowsItsLineWithRegenerate) {
  pick_day(kFailedDay);
  ASSERT_TRUE(page_.wait_for("document.querySelector('[role=alert][data-role=report-failure]')"));
  EXPECT_NE(page_.text("[data-role=report-failure]").find("The model stopped answering."),
            std::string::npos);
  EXPECT_NE(page_.text(".km-report-grid").find("No report has been generated for this day yet."),
            std::string::npos);
  EXPECT_EQ(page_.run("return document.querySelector('[data-action=failure-regenerate]').disabled"),
            false);
  save_picture("reports-failure.png");

  // Regenerate runs at once, without the header's question: with no model set up the run is
  // answered with the header's error line.
  ASSERT_TRUE(page_.click("[data-action=failure-regenerate]"));
  EXPECT_TRUE(page_.wait_for("document.querySelector('[data-role=report-error]')"))
      << page_.text("main");
  EXPECT_EQ(page_.run("return document.querySelector('[role=dialog]')"), nullptr);
  EXPECT_NE(page_.text("[data-role=report-failure]").find("The model stopped answering."),
            std::string::npos);
}

}  // namespace
}  // namespace km::testing
