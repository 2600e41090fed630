// From Cancel to the end of a report run, in the real program with the real model server: the
// page asks for the report of a day with activity and a screenshot without a note, as its
// Generate button does, and cancels as its Cancel button does at one stage of the run:
//   load      while the server loads the model (1 s after the server process appeared, the
//             model file not in the page cache, as after a login)
//   vision    while the screenshot's note streams (300 ms after the first "vision" step that
//             followed the load)
//   generate  while the report text streams (500 ms after the "generate" step)
// Figures: the time from the cancel's call to the answer of the report's call, and to the end of
// the server process (after a cancelled load nothing else waits for the model, so the server must
// end; after a loaded model it may stay for the next request, which is printed).
//
// The model is a random-weight one of the test model's kind, large enough (near 1.8 GB) that the
// server's cold load takes seconds; it is written once into the artifacts folder and linked under
// a catalog model's file names into each run's fresh data folder.
//
//   bench_window_report_cancel [runs=3] [stages=load,vision,generate]
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "model/database.h"
#include "model/model_catalog.h"
#include "support/db_fixture.h"
#include "support/wait.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "window/desktop_bench.h"

namespace {

using namespace km;
namespace fs = std::filesystem;

constexpr std::string_view kModelId = "qwen3-vl:2b";

double now_ms() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// The large model and its projector, written once.
std::optional<fs::path> make_model() {
  const fs::path dir = fs::path(KM_ARTIFACTS_DIR) / "report-cancel-model";
  if (fs::exists(dir / "tiny-model.gguf") && fs::exists(dir / "tiny-mmproj.gguf")) return dir;
  const fs::path staging = dir / "staging";
  fs::create_directories(staging);
  const fs::path tools = KM_LLAMA_TOOLS_DIR;
  const std::string command = fmt::format(
      "{} {} --gguf-py '{}' --vocab '{}' --out-dir '{}' --embedding 2048 --layers 16 "
      "--feed-forward 5632",
      KM_PYTHON3, KM_TINY_MODEL_SCRIPT, (tools / "gguf-py").string(),
      (tools / "models" / "ggml-vocab-phi-3.gguf").string(), staging.string());
  fmt::print("writing the model into {} (once)\n", dir.string());
  if (std::system(command.c_str()) != 0) return std::nullopt;
  fs::rename(staging / "tiny-mmproj.gguf", dir / "tiny-mmproj.gguf");
  fs::rename(staging / "tiny-model.gguf", dir / "tiny-model.gguf");
  return dir;
}

bool server_running(const std::string& display) {
  for (const auto& process : bench::program_processes(display)) {
    if (process.name.starts_with("llama-server")) return true;
  }
  return false;
}

struct Figure {
  double to_answer = 0;
  std::optional<double> to_server_end;  // none: the server stayed
  std::string phase_at_cancel;
  std::string answer;
};

// The report-progress steps the page receives, with their moments.
constexpr std::string_view kWatchSteps =
    "window.kmBenchSteps = []; const inner = window.__kmDispatch; window.__kmDispatch = (event, "
    "payload) => { if (event === 'report-progress') window.kmBenchSteps.push(payload.phase); "
    "return inner(event, payload); }; return true;";

std::optional<Figure> measure_one(const fs::path& model_dir, const std::string& stage) {
  km::testing::DesktopSession session;
  fs::create_directories(session.app_data());
  const int64_t from = bench::now_secs() - 86'400;
  const std::string date = bench::utc_date(from);
  {
    auto conn = km::testing::must(model::open_database(session.app_data()));
    bench::set_setting(conn, "onboarding_completed", "true");
    bench::set_setting(conn, "language", "en");
    bench::set_setting(conn, "llm_model", kModelId);
    bench::set_setting(conn, "screenshot_enabled", "true");
    bench::add_device_buckets(conn);
    bench::write_fixture_day(conn, session.app_data(), from, date);
    // A screenshot the run has not described yet: the run asks the model for its note.
    km::testing::must(conn.run("UPDATE screenshots SET analysis = NULL WHERE analysis = ''"));
  }
  const auto* entry = model::find_catalog_entry(kModelId);
  const fs::path models = session.app_data() / "models" / "llama";
  fs::create_directories(models);
  fs::create_symlink(model_dir / "tiny-model.gguf", models / entry->gguf_file);
  fs::create_symlink(model_dir / "tiny-mmproj.gguf", models / entry->mmproj_file);
  for (const char* file : {"tiny-model.gguf", "tiny-mmproj.gguf"}) {
    if (!bench::drop_from_page_cache(model_dir / file))
      fmt::print(stderr, "{} not dropped\n", file);
  }

  km::testing::PageDriver page(session);
  if (!bench::start_to_first_paint(session, page)) return std::nullopt;
  page.run(std::string(kWatchSteps));
  page.run(
      "window.kmBenchRun = null; window.webkit.messageHandlers.km.postMessage({cmd: "
      "'generate_report', args: {date: arguments[0]}}).then(() => { window.kmBenchRun = 'a "
      "report'; }, (err) => { window.kmBenchRun = String(err); }); return true;",
      nlohmann::json::array({date}));
  auto steps = [&] { return page.run("return window.kmBenchSteps;"); };
  auto last_step = [&] {
    auto all = steps();
    return all.empty() ? std::string() : all.back().get<std::string>();
  };
  bool reached = false;
  if (stage == "load") {
    reached = km::testing::wait_until(
        [&] { return server_running(session.display()) && last_step() == "load"; },
        std::chrono::minutes(1));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  } else if (stage == "vision") {
    reached = km::testing::wait_until(
        [&] {
          auto all = steps();
          for (size_t i = 1; i < all.size(); ++i) {
            if (all[i] == "vision" && all[i - 1] == "load") return true;
          }
          return false;
        },
        std::chrono::minutes(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } else {
    reached =
        km::testing::wait_until([&] { return last_step() == "generate"; }, std::chrono::minutes(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!reached) {
    fmt::print(stderr, "the run did not reach the {} step (steps {}, answer {})\n", stage,
               steps().dump(), page.run("return window.kmBenchRun;").dump());
    return std::nullopt;
  }
  Figure figure;
  figure.phase_at_cancel = last_step();
  if (!page.run("return window.kmBenchRun;").is_null()) {
    fmt::print(stderr, "the run ended before the cancel\n");
    return std::nullopt;
  }
  page.run(
      "window.webkit.messageHandlers.km.postMessage({cmd: 'cancel_generation', args: {}}); "
      "return true;");
  const double cancelled = now_ms();
  std::optional<double> answered;
  km::testing::eventually(
      [&] {
        if (!answered && !page.run("return window.kmBenchRun;").is_null()) {
          answered = now_ms() - cancelled;
        }
        if (!figure.to_server_end && !server_running(session.display())) {
          figure.to_server_end = now_ms() - cancelled;
        }
        // A server that loaded its model may stay for the next request; 10 s tells it apart.
        return answered && (figure.to_server_end || now_ms() - cancelled > 10'000);
      },
      std::chrono::seconds(30));
  if (!answered) {
    fmt::print(stderr, "no answer within 30 s of the cancel\n");
    return std::nullopt;
  }
  figure.to_answer = *answered;
  figure.answer = page.run("return window.kmBenchRun;").get<std::string>();
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string stages = argc > 2 ? argv[2] : "load,vision,generate";
  auto model_dir = make_model();
  if (!model_dir) return 1;
  fmt::print("Cancel -> end of the report run, {} runs a stage ({}; model {:.0f} MB)\n", runs,
             bench::machine_line(),
             static_cast<double>(fs::file_size(*model_dir / "tiny-model.gguf")) / 1e6);
  for (const std::string stage : {"load", "vision", "generate"}) {
    if (stages.find(stage) == std::string::npos) continue;
    fmt::print("{}:\n", stage);
    std::vector<double> answers;
    for (int i = 0; i < runs; ++i) {
      auto figure = measure_one(*model_dir, stage);
      if (!figure) return 1;
      answers.push_back(figure->to_answer);
      fmt::print("  answer {:.0f} ms after the cancel ({}), server {} (step at the cancel: {})\n",
                 figure->to_answer, figure->answer.substr(0, 80),
                 figure->to_server_end ? fmt::format("gone after {:.0f} ms", *figure->to_server_end)
                                       : std::string("still running 10 s after the cancel"),
                 figure->phase_at_cancel);
    }
    auto spread = bench::spread(answers);
    fmt::print("  median {:.0f} ms (min {:.0f}, max {:.0f})\n", spread.median, spread.min,
               spread.max);
  }
  return 0;
}
