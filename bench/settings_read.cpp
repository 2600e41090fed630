// Reading the settings and the category list with 20,000 stored categories, as every command
// that reads them does: "changed" is a read right after the list was written (parsed once),
// "unchanged" a read when nothing changed since the last one (kept from the read cache), and
// "after_other_write" a read after a write elsewhere (the stored text is read and compared).
// BM_GetSettingsCommand is the page's get_settings call through the command table, answer text
// included, when nothing changed since the last call.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "app/app.h"
#include "app/db.h"
#include "ipc/command_table.h"
#include "model/categories.h"
#include "model/category_json.h"
#include "model/database.h"
#include "model/settings.h"
#include "storage/settings_repo.h"

namespace {

using namespace km;

struct Store {
  std::filesystem::path dir;
  sqlite::Connection conn;
  std::string categories;

  Store() {
    dir = std::filesystem::temp_directory_path() / fmt::format("km-bench-settings-{}", ::getpid());
    std::filesystem::create_directories(dir);
    conn = std::move(*model::open_database(dir));
    std::vector<model::CategoryDef> list;
    for (int i = 0; i < 20000; ++i) {
      model::CategoryDef category;
      category.path = {fmt::format("Group {}", i / 100), fmt::format("Category {}", i)};
      category.rules.push_back({model::CategoryField::Title, model::MatchType::Contains,
                                fmt::format("needle {}", i), true});
      category.color = "#336699";
      list.push_back(std::move(category));
    }
    categories = *model::categories_to_json(list);
    static_cast<void>(storage::set_setting(conn, "categories", categories));
  }
  ~Store() { std::filesystem::remove_all(dir); }
};

Store& store() {
  static Store shared;
  return shared;
}

void BM_LoadSettings(benchmark::State& state, const char* mode) {
  auto& s = store();
  static_cast<void>(model::load_settings(s.conn));
  int64_t round = 0;
  for (auto _ : state) {
    if (std::string_view(mode) == "changed") {
      state.PauseTiming();
      // A different text every round: the cache must parse it.
      static_cast<void>(
          storage::set_setting(s.conn, "categories",
                               s.categories.substr(0, s.categories.size() - 1) +
                                   fmt::format(",{{\"path\":[\"x{}\"],\"rules\":[]}}]", ++round)));
      state.ResumeTiming();
    } else if (std::string_view(mode) == "after_other_write") {
      state.PauseTiming();
      static_cast<void>(storage::set_setting(s.conn, "bench_counter", std::to_string(++round)));
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(model::load_settings(s.conn));
    benchmark::DoNotOptimize(model::load_categories(s.conn));
  }
}
BENCHMARK_CAPTURE(BM_LoadSettings, changed, "changed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadSettings, unchanged, "unchanged")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadSettings, after_other_write, "after_other_write")
    ->Unit(benchmark::kMillisecond);

void BM_GetSettingsCommand(benchmark::State& state) {
  auto& s = store();
  auto app = std::make_shared<app::App>(nullptr, s.dir);
  app->manage(std::make_shared<app::Db>(std::move(*model::open_database(s.dir))));
  ipc::Dispatcher dispatcher(app, ipc::build_command_table(), nullptr);
  size_t answered_bytes = 0;
  for (auto _ : state) {
    dispatcher.dispatch({"get_settings",
                         ipc::JsonText{"{}"},
                         {"main", "kestrowmark://app/index.html"},
                         [&](ipc::Answer answer) { answered_bytes = answer.body.size(); }});
  }
  benchmark::DoNotOptimize(answered_bytes);
}
BENCHMARK(BM_GetSettingsCommand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
