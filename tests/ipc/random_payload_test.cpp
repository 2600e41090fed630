// Seeded random payloads over every bound command: each call is answered exactly once, and no
// file with a control character in its name appears. KM_PAYLOAD_CALLS sets the number of calls
// per command (a few by default; scripts/fuzz has the long runs of the readers themselves).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/db.h"
#include "ipc/command_table.h"
#include "ipc_fixture.h"
#include "model/database.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::ipc {
namespace {

namespace fs = std::filesystem;

// JSON texts (not always valid ones) built from the pieces hostile calls are made of.
class PayloadMaker {
 public:
  PayloadMaker(uint64_t seed, std::string folder) : random_(seed), folder_(std::move(folder)) {}

  std::string payload() {
    switch (pick(10)) {
      case 0:
        return value(0);
      case 1:
        return mangled(object(0));
      default:
        return object(0);
    }
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  std::string key() {
    static const char* keys[] = {
        "path",    "date",    "id",      "tag",     "note",      "patch",     "period", "scope",
        "modelId", "targets", "consent", "enabled", "capturing", "from",      "to",     "all",
        "text",    "start",   "end",     "folder",  "language",  "categories"};
    return fmt::format("\"{}\"", keys[pick(std::size(keys))]);
  }

  std::string text() {
    // Absolute paths always lie in the test's folder: a call may really write there.
    const std::string pieces[] = {"",
                                  "x",
                                  "2026-01-02",
                                  "day",
                                  "this_device",
                                  "\\u0000",
                                  "\\ud800",
                                  "\\udc00x",
                                  "\\n",
                                  "\\u007f",
                                  "\\u0085",
                                  "../",
                                  "\u00e9\u3042",
                                  "null",
                                  std::string(3000, 'y'),
                                  fmt::format("{}/a.json", folder_),
                                  fmt::format("{}/b\\u0000.json", folder_),
                                  fmt::format("{}/c.csv", folder_),
                                  fmt::format("{}/d.md", folder_),
                                  fmt::format("{}/sync", folder_)};
    std::string out = "\"";
    const size_t parts = pick(3);
    for (size_t i = 0; i <= parts; ++i) {
      const std::string& piece = pieces[pick(std::size(pieces))];
      // Only the first piece may start a path.
      if (i > 0 && piece.starts_with('/')) continue;
      out += piece;
    }
    return out + "\"";
  }

  std::string value(int depth) {
    switch (pick(depth > 3 ? 6 : 9)) {
      case 0:
        return "null";
      case 1:
        return pick(2) ? "true" : "false";
      case 2: {
        const char* numbers[] = {"0",
                                 "-1",
                                 "1.5",
                                 "1e309",
                                 "9223372036854775808",
                                 "-9223372036854775809",
                                 "1767312000000",
                                 "3.0"};
        return numbers[pick(std::size(numbers))];
      }
      case 3:
      case 4:
      case 5:
        return text();
      case 6:
      case 7:
        return object(depth + 1);
      default: {
        std::string out = "[";
        const size_t n = pick(4);
        for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + value(depth + 1);
        return out + "]";
      }
    }
  }

  std::string object(int depth) {
    std::string out = "{";
    const size_t n = pick(5);
    for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + key() + ":" + value(depth);
    return out + "}";
  }

  // A valid text cut short or with a byte replaced.
  std::string mangled(std::string text) {
    if (text.empty()) return text;
    if (pick(2)) return text.substr(0, pick(text.size()));
    text[pick(text.size())] = "{}[]\",:\\\x01"[pick(9)];
    return text;
  }

  std::mt19937_64 random_;
  std::string folder_;
};

class RandomPayloads : public testing::DispatcherFixture {
 protected:
  km::testing::TempDir dir;
  void SetUp() override {
    app = std::make_shared<app::App>(events, dir.path());
    app->manage(std::make_shared<app::Db>(km::testing::must(model::open_database(dir.path()))));
  }
};

size_t calls_per_command() {
  const char* set = std::getenv("KM_PAYLOAD_CALLS");
  return set ? std::strtoull(set, nullptr, 10) : 40;
}

TEST_F(RandomPayloads, EveryCommandAnswersOnceAndMakesNoFileWithAControlCharacter) {
  auto dispatcher = make(build_command_table());
  PayloadMaker maker(20261215, dir.path().string());
  const size_t calls = calls_per_command();
  for (const auto& name : dispatcher.table().names()) {
    for (size_t i = 0; i < calls; ++i) {
      const std::string payload = maker.payload();
      testing::Answers answers;
      const Dispatched how = dispatcher.dispatch(
          {name, JsonText{payload}, {"main", testing::kAppPage}, answers.responder()});
      if (how == Dispatched::Async) tasks.run_on_worker();
      ASSERT_EQ(answers.all().size(), 1u) << name << " " << payload.substr(0, 200);
      const Answer answer = answers.all().front();
      if (!answer.ok()) {
        EXPECT_LE(answer.body.size(), kMaxRejectionBytes + 8) << name;
      }
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string file = entry.path().filename().string();
    for (unsigned char c : file) EXPECT_GE(c, 0x20) << entry.path();
  }
}

}  // namespace
}  // namespace km::ipc
