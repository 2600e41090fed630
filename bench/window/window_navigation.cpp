// The page's navigation in the real window, driven through WebKitWebDriver as the window tests
// do. For each action it prints the time from the user's action to the first frame with the
// result in the page, beside the time the program takes to answer the commands that result needs,
// both measured by the page (performance.now) in the same run; medians of N after one warm-up.
//
// The result counts as painted at the animation frame after it is in the page: the dashboard's
// figures say another period or date than before (`data-figures`; an answer that comes before the
// spinner is drawn updates the figures in place), the timeline's list holds the day's count of
// items (its rows, or the count a long list is windowed from). Days: the fixture day (yesterday),
// a small day before it, and a day of 20,000 window events forty days back (outside the fixture
// day's week and month).
#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "model/database.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "window/desktop_bench.h"

namespace {

using namespace km;
using nlohmann::json;

// Runs the action and waits, through a mutation observer, for the result:
// arguments: action ("date" | "click" | "nav": a sidebar link by its target), its value, result
// kind ("figures" | "list"), expected list count. Answers the milliseconds to the frame, or null
// after a minute.
constexpr const char* kMeasure = R"(
  const [action, value, kind, count, done] = arguments;
  const shows = () => document.querySelector('[data-figures]')?.dataset.figures;
  const old = shows();
  const ready = () => {
    if (kind === 'figures') {
      const now = shows();
      return now !== undefined && now !== old;
    }
    const list = document.querySelector('[data-role=timeline-list]');
    return !!list && (list.dataset.count ?? String(list.children.length)) === String(count);
  };
  let finished = false;
  const observer = new MutationObserver(() => check());
  const t0 = performance.now();
  const check = () => {
    if (finished || !ready()) return;
    finished = true;
    observer.disconnect();
    requestAnimationFrame(() => done(performance.now() - t0));
  };
  observer.observe(document.documentElement,
                   {subtree: true, childList: true, attributes: true, characterData: true});
  setTimeout(() => { if (!finished) { finished = true; observer.disconnect(); done(null); } }, 60000);
  if (action === 'date') {
    const input = document.querySelector('input[type=date]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', {bubbles: true}));
    input.dispatchEvent(new Event('change', {bubbles: true}));
  } else if (action === 'click') {
    document.querySelector(value).click();
  } else {
    document.querySelector(`aside nav a[href="${value}"]`).click();
  }
  check();
)";

// Calls the commands side by side as the screen does and answers the milliseconds until the last
// answer arrived (decoding not included).
constexpr const char* kAnswer = R"(
  const [calls, done] = arguments;
  const t0 = performance.now();
  Promise.all(calls.map(([cmd, args]) => window.webkit.messageHandlers.km.postMessage({cmd, args})))
    .then(() => done(performance.now() - t0), (e) => done(String(e)));
)";

struct Step {
  std::string name;
  std::string action;
  std::string value;
  std::string kind;
  std::string count_of;     // the day whose list count is awaited
  json calls;               // [[command, args], ...]
  std::string undo_action;  // brings the page back before the next measurement (untimed)
  std::string undo_value;
  std::string undo_kind;
  std::string undo_count_of;
};

class Navigation {
 public:
  explicit Navigation(km::testing::PageDriver& page) : page_(page) {}

  // Runs an action and answers its milliseconds. An action that would leave the page as it is
  // (the date already picked, the period already chosen, the screen already open) is skipped.
  std::optional<double> act(const std::string& action, const std::string& value,
                            const std::string& kind, const std::string& count_of) {
    if (last_[action] == value) return 0.0;
    json ms = page_.run_async(kMeasure, {action, value, kind, counts_[count_of]});
    if (!ms.is_number()) return std::nullopt;
    last_[action] = value;
    // Leaving the dashboard puts its period back to Day.
    if (action == "nav") last_["click"] = "[data-period=day]";
    return ms.get<double>();
  }

  std::optional<double> answer(const json& calls) {
    json ms = page_.run_async(kAnswer, json::array({calls}));
    if (!ms.is_number()) fmt::print(stderr, "no answer: {}\n", ms.dump());
    return ms.is_number() ? std::optional<double>(ms.get<double>()) : std::nullopt;
  }

  // Picks the date on the timeline and reads the day's list count, once it has changed from the
  // previous day's and stays the same for a second.
  bool learn_count(const std::string& date) {
    const std::string before = list_count();
    if (!page_.set_value("input[type=date]", date)) return false;
    last_["date"] = date;
    std::string last;
    int same = 0;
    bool ok = km::testing::wait_until([&] {
      const std::string now = list_count();
      same = !now.empty() && now != before && now == last ? same + 1 : 0;
      last = now;
      return same >= 20;
    });
    counts_[date] = last;
    if (!ok) {
      fmt::print(
          stderr, "list count {:?} (before {:?}), page {}\n", last, before,
          page_.run("return [location.hash, document.querySelector('input[type=date]')?.value]")
              .dump());
    }
    return ok;
  }

  // The page's state the measurements start from.
  void assume(const std::string& date, const std::string& screen) {
    last_["date"] = date;
    last_["nav"] = screen;
    last_["click"] = "[data-period=day]";
  }

  const std::string& count(const std::string& date) { return counts_[date]; }

 private:
  std::string list_count() {
    json count = page_.run(
        "const l = document.querySelector('[data-role=timeline-list]'); "
        "return l ? (l.dataset.count ?? String(l.children.length)) : '';");
    return count.is_string() ? count.get<std::string>() : "";
  }

  km::testing::PageDriver& page_;
  std::map<std::string, std::string> counts_;
  std::map<std::string, std::string> last_;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  setenv("TZ", "UTC", 1);
  const int64_t day = (bench::now_secs() / 86400 - 1) * 86400;
  const std::string fixture = bench::utc_date(day);
  const std::string small = bench::utc_date(day - 86400);
  const std::string large = bench::utc_date(day - 40 * 86400);

  km::testing::DesktopSession session;
  {
    auto conn = km::testing::must(model::open_database(session.app_data()));
    bench::set_setting(conn, "onboarding_completed", "true");
    // Logical days are UTC days, so that the fixture day is never today.
    bench::set_setting(conn, "start_of_day", "00:00");
    bench::add_device_buckets(conn);
    bench::write_fixture_day(conn, session.app_data(), day + 9 * 3600, fixture);
    bench::write_small_day(conn, day - 86400 + 9 * 3600);
    bench::write_large_day(conn, day - 40 * 86400 + 1800, 20000);
  }
  km::testing::PageDriver page(session);
  std::string failure;
  if (!page.start("#recording-slot", &failure)) {
    fmt::print(stderr, "no page: {}\n", failure);
    return 1;
  }
  Navigation nav(page);
  // The sidebar's links, by their targets: the labels are in the user's language.
  const std::string dashboard = "#/";
  const std::string timeline = "#/timeline";
  auto analytics = [](const std::string& period, const std::string& date) {
    return json::array({json::array({"get_analytics", {{"period", period}, {"date", date}}})});
  };
  auto timeline_calls = [](const std::string& date) {
    json args = {{"date", date}};
    return json::array({json::array({"get_timeline", args}), json::array({"get_screenshots", args}),
                        json::array({"list_timer_sessions", args})});
  };

  // The days' list counts, read once from the timeline; then back to the dashboard of the
  // fixture day. First the page follows today with the start of day it has read.
  if (!page.wait_for("document.querySelector('input[type=date]')?.value === " +
                     json(bench::utc_date(bench::now_secs())).dump())) {
    return 1;
  }
  page.go("/timeline");
  for (const auto& date : {fixture, small, large, fixture}) {
    if (!nav.learn_count(date)) {
      fmt::print(stderr, "the timeline of {} did not settle\n", date);
      return 1;
    }
  }
  page.go("/");
  if (!page.wait_for("document.querySelector('[data-stat]')")) return 1;
  nav.assume(fixture, dashboard);
  fmt::print("list items: fixture day {} {}, small day {} {}, large day {} {}\n", fixture,
             nav.count(fixture), small, nav.count(small), large, nav.count(large));

  const std::vector<Step> steps = {
      {"dashboard date change to the small day", "date", small, "figures", "",
       analytics("day", small), "date", fixture, "figures", ""},
      {"dashboard date change to the fixture day", "date", fixture, "figures", "",
       analytics("day", fixture), "date", small, "figures", ""},
      {"dashboard switch to Week", "click", "[data-period=week]", "figures", "",
       analytics("week", fixture), "click", "[data-period=day]", "figures", ""},
      {"dashboard switch to Month", "click", "[data-period=month]", "figures", "",
       analytics("month", fixture), "click", "[data-period=day]", "figures", ""},
      {"dashboard switch to Day", "click", "[data-period=day]", "figures", "",
       analytics("day", fixture), "click", "[data-period=week]", "figures", ""},
      {"timeline open on the fixture day", "nav", timeline, "list", fixture,
       timeline_calls(fixture), "nav", dashboard, "figures", ""},
  };
  const std::vector<Step> timeline_steps = {
      {"timeline date change to the small day", "date", small, "list", small, timeline_calls(small),
       "date", fixture, "list", fixture},
      {"timeline date change to the fixture day", "date", fixture, "list", fixture,
       timeline_calls(fixture), "date", small, "list", small},
      {"timeline date change to the 20,000-item day", "date", large, "list", large,
       timeline_calls(large), "date", fixture, "list", fixture},
  };

  struct Row {
    std::string name;
    bench::Spread painted;
    bench::Spread answered;
  };
  std::vector<Row> rows;
  auto measure = [&](const Step& step) -> bool {
    std::vector<double> painted, answered;
    for (int i = 0; i <= runs; ++i) {
      // Away from the step's result first, so that the action has something to change.
      if (!nav.act(step.undo_action, step.undo_value, step.undo_kind, step.undo_count_of)) {
        fmt::print(stderr, "{}: the page did not come back\n", step.name);
        return false;
      }
      auto ms = nav.act(step.action, step.value, step.kind, step.count_of);
      auto answer = nav.answer(step.calls);
      if (!ms || !answer) {
        fmt::print(stderr, "{}: no {}\n", step.name, ms ? "answer" : "painted result");
        return false;
      }
      if (i == 0) continue;  // warm-up
      painted.push_back(*ms);
      answered.push_back(*answer);
    }
    rows.push_back({step.name, bench::spread(painted), bench::spread(answered)});
    return true;
  };
  for (const auto& step : steps) {
    if (!measure(step)) return 1;
  }
  // The timeline's own date changes follow its opening, on the fixture day.
  for (const auto& step : timeline_steps) {
    if (!measure(step)) return 1;
  }

  fmt::print("median of {} ({}), ms: action to painted result | commands' answer\n", runs,
             bench::machine_line());
  for (const auto& row : rows) {
    fmt::print("  {:<46} {:7.1f} (min {:6.1f}, max {:6.1f}) | {:7.1f} (min {:6.1f}, max {:6.1f})\n",
               row.name, row.painted.median, row.painted.min, row.painted.max, row.answered.median,
               row.answered.min, row.answered.max);
  }
  return 0;
}
