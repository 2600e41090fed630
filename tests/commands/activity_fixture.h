// A real database in a fresh data folder, in UTC, with a small category list and helpers that
// record buckets, events, timer sessions and screenshots the way the collector stores them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/db.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "util/clock.h"

namespace km::testing {

class ActivityDbTest : public DataDirTest {
 protected:
  // Work: titles with "report" (weight 1); Chat: titles with "chat" (weight 0); Fun: pages of
  // video.example (weight -1).
  static constexpr const char* kCategories =
      R"([{"path":["Work"],"rules":[{"field":"title","match_type":"contains","value":"report","ignore_case":true}],"color":"#111111","weight":1},)"
      R"({"path":["Chat"],"rules":[{"field":"title","match_type":"contains","value":"chat","ignore_case":true}],"color":"#333333","weight":0},)"
      R"({"path":["Fun"],"rules":[{"field":"domain","match_type":"contains","value":"video.example","ignore_case":true}],"color":"#222222","weight":-1}])";

  void SetUp() override;

  // Runs a statement with arguments under the Db lock; fails the test when it fails.
  template <class... Args>
  void run(const std::string& sql, const Args&... args) {
    auto guard = db_->lock();
    must(guard.conn().run(sql, args...));
  }
  int64_t count(const std::string& sql) {
    auto guard = db_->lock();
    return query_int(guard.conn(), sql);
  }
  void set(const std::string& key, const std::string& value);
  std::optional<std::string> setting(const std::string& key);

  // Unix seconds of a UTC wall-clock time.
  static int64_t at(int64_t y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0);

  // A device's three collector buckets: "kestrowmark-window_<name>" and so on.
  void device(const std::string& name, bool with_afk = true, bool with_web = true);
  void event(const std::string& bucket, int64_t start, int64_t end, const std::string& data);
  // A window event with the same span marked present.
  void active_window(const std::string& device, int64_t start, int64_t end, const std::string& app,
                     const std::string& title);
  void page(const std::string& device, int64_t start, int64_t end, const std::string& domain,
            const std::string& title);
  void timer(int64_t start, std::optional<int64_t> end, const std::string& tag);

  std::shared_ptr<app::Db> db_;
  util::ManualClock clock_;

 private:
  std::unique_ptr<ScopedTimeZone> zone_;
};

}  // namespace km::testing
