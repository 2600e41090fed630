// The dispatcher's rules, on a table of commands shaped like the real rows (the same input
// kinds in the same order) whose bodies record what they were given.
#include "ipc/dispatcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/db.h"
#include "ipc_fixture.h"
#include "model/database.h"
#include "storage/file_check.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "util/mutex.h"

namespace km::ipc {
namespace {

using testing::Answers;
using testing::DispatcherFixture;

// A second managed state type, standing for AppState.
struct RecordingState {
  bool on = true;
};

struct Seen {
  int body_runs = 0;
  std::optional<std::string> date;
  std::optional<std::vector<std::string>> tags;
  std::optional<int64_t> id, start, end;
  std::optional<std::string> tag, note, scope;
};

class Dispatch : public DispatcherFixture {
 protected:
  Seen seen;
  km::testing::TempDir dir;

  void register_db() {
    auto conn = km::testing::must(model::open_database(dir.path()));
    app->manage(std::make_shared<app::Db>(std::move(conn)));
  }

  CommandTable table() {
    CommandTable t;
    t.add(sync_command(
        "add_note",
        [this](app::Db&, std::string body, std::optional<std::vector<std::string>> tags,
               std::optional<std::string> date) -> Result<int64_t> {
          ++seen.body_runs;
          seen.tags = std::move(tags);
          seen.date = std::move(date);
          return static_cast<int64_t>(body.size());
        },
        state_input<app::Db>("db"), text_arg("body"), optional_text_list_arg("tags"),
        optional_text_arg("date")));
    t.add(sync_command(
        "delete_note",
        [this](app::Db&, int64_t id) -> Result<void> {
          ++seen.body_runs;
          seen.id = id;
          return {};
        },
        state_input<app::Db>("db"), integer_arg("id")));
    t.add(sync_command(
        "export_analytics_csv",
        [this](app::Db&, std::string, std::string, std::optional<std::string> scope,
               std::string path) -> Result<std::string> {
          ++seen.body_runs;
          seen.scope = scope;
          return path;
        },
        state_input<app::Db>("db"), text_arg("period"), text_arg("date"),
        optional_text_arg("scope"), text_arg("path")));
    t.add(sync_command(
        "update_timer_session",
        [this](app::Db&, app::App&, int64_t id, std::optional<int64_t> start,
               std::optional<int64_t> end, std::optional<std::string> tag,
               std::optional<std::string> note) -> Result<void> {
          ++seen.body_runs;
          seen.id = id;
          seen.start = start;
          seen.end = end;
          seen.tag = tag;
          seen.note = note;
          return {};
        },
        state_input<app::Db>("db"), app_input(), integer_arg("id"), optional_integer_arg("start"),
        optional_integer_arg("end"), optional_text_arg("tag"), optional_text_arg("note")));
    t.add(sync_command(
        "set_recording",
        [this](app::App&, bool enabled) {
          ++seen.body_runs;
          seen.tag = enabled ? "on" : "off";
        },
        app_input(), bool_arg("enabled")));
    t.add(sync_command(
        "get_recording_state", [](RecordingState& state) { return state.on; },
        state_input<RecordingState>("state")));
    t.add(sync_command("get_app_info", [] {
      return nlohmann::ordered_json{{"name", "Kestrowmark"}, {"version", "1.0.2"}};
    }));
    t.add(sync_command(
        "get_timeline",
        [](app::Db&, std::string date) -> Result<nlohmann::json> {
          if (date == "empty") return fail(AppError{ErrorKind::NoActivity, ""});
          return nlohmann::json{{"date", date}};
        },
        state_input<app::Db>("db"), text_arg("date")));
    t.add(sync_command("bad_text", [] { return std::string("\xff\xfe"); }));
    t.add(sync_command("bad_failure", []() -> Result<int64_t> {
      return fail(AppError::serialization("last read: '\"\xff\xfe'"));
    }));
    t.add(sync_command("throws", []() -> int { throw std::runtime_error("boom"); }));
    t.add(sync_command(
        "none_or_text",
        [](bool some) -> std::optional<std::string> {
          if (some) return "x";
          return std::nullopt;
        },
        bool_arg("some")));
    t.add(sync_command("raw", [] { return RawJson{R"({"z":1,"a":[true]})"}; }));
    t.add(sync_command(
        "update_settings",
        [this](app::App&, app::Db&, std::string patch) -> Result<RawJson> {
          ++seen.body_runs;
          return RawJson{patch};
        },
        app_input(), state_input<app::Db>("db"),
        record_arg<std::string>(
            "patch", +[](const Json& value) -> Result<std::string> {
              if (!value.is_object()) return fail(AppError::serialization("expected a map"));
              return value.dump();
            })));
    t.add(async_command(
        "generate_report",
        [this](app::App&, std::string date) -> Result<nlohmann::ordered_json> {
          ++seen.body_runs;
          return nlohmann::ordered_json{{"date", date}, {"worker", true}};
        },
        app_input(), text_arg("date")));
    // Library code below a command may still throw, in the decoding as in the body.
    t.add(async_command(
        "decoder_throws", [](int64_t n) { return n; },
        record_arg<int64_t>(
            "n", +[](const Json& value) -> Result<int64_t> {
              return std::stoi(value.get<std::string>());
            })));
    t.add(async_command("throws_no_exception_type", []() -> int { throw 7; }));
    return t;
  }
};

TEST_F(Dispatch, NamesMatchByteForByteOnly) {
  register_db();
  auto dispatcher = make(table());
  for (const char* name : {"get_timelin", "Get_timeline", "get_timeline ", " get_timeline",
                           "GET_TIMELINE", "get-timeline", ""}) {
    EXPECT_EQ(call(dispatcher, name, R"({"date":"2026-01-01"})").body,
              fmt::format("Command {} not found", name));
  }
  EXPECT_EQ(seen.body_runs, 0);
  EXPECT_TRUE(call(dispatcher, "get_timeline", R"({"date":"2026-01-01"})").ok());
}

TEST_F(Dispatch, UnknownNamesAreAnsweredOnce) {
  auto dispatcher = make(table());
  Answers answers;
  EXPECT_EQ(dispatcher.dispatch(
                {"nope", JsonText{"{}"}, {"main", testing::kAppPage}, answers.responder()}),
            Dispatched::UnknownCommand);
  EXPECT_EQ(answers.only().body, "Command nope not found");
}

TEST_F(Dispatch, OptionalArgumentsAbsentOrNullAreNone) {
  register_db();
  auto dispatcher = make(table());
  const char* payloads[] = {R"({"body":"hi"})", R"({"body":"hi","date":null,"tags":null})"};
  for (const char* payload : payloads) {
    seen = {};
    const Answer answer = call(dispatcher, "add_note", payload);
    EXPECT_TRUE(answer.ok()) << answer.body;
    EXPECT_EQ(answer.body, "2");
    EXPECT_EQ(seen.date, std::nullopt);
    EXPECT_EQ(seen.tags, std::nullopt);
  }
  call(dispatcher, "add_note", R"({"body":"hi","date":"2026-02-03","tags":["a"]})");
  EXPECT_EQ(seen.date, "2026-02-03");
  EXPECT_EQ(seen.tags, std::vector<std::string>{"a"});

  seen = {};
  EXPECT_TRUE(call(dispatcher, "update_timer_session",
                   R"({"id":4,"start":null,"end":null,"tag":null,"note":null})")
                  .ok());
  EXPECT_EQ(seen.id, 4);
  EXPECT_FALSE(seen.start || seen.end || seen.tag || seen.note);
}

// A call and the rejection it gets.
struct RejectedCall {
  const char* command;
  const char* payload;
  const char* rejection;
};

TEST_F(Dispatch, RefusedArgumentsNameTheKeyAndRunNoBody) {
  register_db();
  auto dispatcher = make(table());
  const RejectedCall cases[] = {
      {"delete_note", R"({"id":"3"})",
       "invalid argument `id` of command delete_note: expected a signed 64-bit integer, found a "
       "string"},
      {"delete_note", R"({"id":3.0})",
       "invalid argument `id` of command delete_note: expected a signed 64-bit integer, found a "
       "number with a fraction or exponent"},
      {"delete_note", R"({})",
       "invalid argument `id` of command delete_note: the command is missing the required key "
       "`id`"},
      {"set_recording", R"({"enabled":null})",
       "invalid argument `enabled` of command set_recording: expected a boolean, found null"},
      {"set_recording", R"({})",
       "invalid argument `enabled` of command set_recording: the command is missing the required "
       "key `enabled`"},
      {"set_recording", R"({"enabled":1})",
       "invalid argument `enabled` of command set_recording: expected a boolean, found an "
       "integer"},
      {"update_timer_session", R"({"id":1,"start":1.5})",
       "invalid argument `start` of command update_timer_session: expected a signed 64-bit "
       "integer, found a number with a fraction or exponent"},
      // The first argument in declared order is reported; `path` is not looked at.
      {"export_analytics_csv", R"({"date":"2026-01-01"})",
       "invalid argument `period` of command export_analytics_csv: the command is missing the "
       "required key `period`"},
      {"export_analytics_csv", R"({"period":"day","date":"2026-01-01","scope":5})",
       "invalid argument `scope` of command export_analytics_csv: expected a string, found an "
       "integer"},
      {"add_note", R"({"body":"x","tags":["a",2]})",
       "invalid argument `tags` of command add_note: element 1: expected a string, found an "
       "integer"},
  };
  for (const auto& c : cases) {
    const Answer answer = call(dispatcher, c.command, c.payload);
    EXPECT_FALSE(answer.ok()) << c.command << " " << c.payload;
    EXPECT_EQ(answer.body, c.rejection);
  }
  EXPECT_EQ(seen.body_runs, 0);
  EXPECT_TRUE(call(dispatcher, "delete_note", R"({"id":3})").ok());
  EXPECT_EQ(seen.id, 3);
}

TEST_F(Dispatch, PayloadShapes) {
  register_db();
  auto dispatcher = make(table());
  // Extra members are ignored.
  EXPECT_TRUE(call(dispatcher, "get_timeline", R"({"date":"d","unused":[1,2]})").ok());
  // A payload that is not an object has no members; an empty text is no payload.
  for (const char* payload : {"[]", "\"date\"", "null", "7", ""}) {
    EXPECT_EQ(call(dispatcher, "get_timeline", payload).body,
              "invalid argument `date` of command get_timeline: the command is missing the "
              "required key `date`")
        << payload;
  }
  // A text that is not JSON cannot give any argument, but a command without arguments ignores it.
  const Answer broken = call(dispatcher, "get_timeline", R"({"date":)");
  EXPECT_TRUE(broken.body.starts_with(
      "invalid argument `date` of command get_timeline: the arguments are not valid JSON"))
      << broken.body;
  EXPECT_TRUE(call(dispatcher, "get_app_info", "{oops").ok());

  // Nesting is bounded, so a hostile text cannot exhaust the stack of a reader.
  const std::string deep =
      R"({"date":"d","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(call(dispatcher, "get_timeline", deep).body,
            "invalid argument `date` of command get_timeline: the arguments are nested deeper "
            "than 128 levels");
  const std::string fine =
      R"({"date":"d","x":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(call(dispatcher, "get_timeline", fine).ok());
}

TEST_F(Dispatch, RepeatedMembersMakeTheirArgumentUnreadable) {
  register_db();
  auto dispatcher = make(table());
  EXPECT_EQ(call(dispatcher, "delete_note", R"({"id":1,"id":2})").body,
            "invalid argument `id` of command delete_note: the value of `id` is unreadable: a "
            "member is given twice");
  EXPECT_EQ(seen.body_runs, 0);
  // A repetition inside another member's value leaves this one readable.
  EXPECT_TRUE(call(dispatcher, "delete_note", R"({"x":{"a":1,"a":2},"id":5})").ok());
  EXPECT_EQ(seen.id, 5);
  EXPECT_EQ(call(dispatcher, "add_note", R"({"body":"b","tags":[{"k":1,"k":1}]})").body,
            "invalid argument `tags` of command add_note: the value of `tags` is unreadable: a "
            "member is given twice");
  // The same key in sibling objects is no repetition.
  EXPECT_TRUE(call(dispatcher, "add_note", R"({"body":"b","x":[{"k":1},{"k":2}]})").ok());
}

TEST_F(Dispatch, RawBytesPayload) {
  register_db();
  auto dispatcher = make(table());
  Answers with_args, without_args;
  dispatcher.dispatch(
      {"get_timeline", RawBytes{{1, 2, 3}}, {"main", testing::kAppPage}, with_args.responder()});
  tasks.run_on_worker();
  EXPECT_EQ(with_args.only().body,
            "invalid argument `date` of command get_timeline: expected a value for the key "
            "`date`, but the call carried a bytes payload");
  dispatcher.dispatch(
      {"get_app_info", RawBytes{{1, 2, 3}}, {"main", testing::kAppPage}, without_args.responder()});
  EXPECT_EQ(without_args.only().body, R"({"name":"Kestrowmark","version":"1.0.2"})");
}

TEST_F(Dispatch, MissingManagedStateIsReportedInDeclaredOrder) {
  auto dispatcher = make(table());
  // Db comes first: the bad argument after it is not looked at.
  EXPECT_EQ(call(dispatcher, "delete_note", R"({"id":"x"})").body,
            "command delete_note needs the managed state `db`, which is not registered: it must "
            "be registered before the command is used");
  EXPECT_EQ(call(dispatcher, "get_recording_state").body,
            "command get_recording_state needs the managed state `state`, which is not "
            "registered: it must be registered before the command is used");
  // `app` before the argument: the argument is the failure.
  EXPECT_EQ(call(dispatcher, "set_recording", "{}").body,
            "invalid argument `enabled` of command set_recording: the command is missing the "
            "required key `enabled`");
  EXPECT_TRUE(call(dispatcher, "get_app_info").ok());
  EXPECT_EQ(seen.body_runs, 0);
  app->manage(std::make_shared<RecordingState>());
  EXPECT_EQ(call(dispatcher, "get_recording_state").body, "true");
}

TEST_F(Dispatch, ResultsAndBodyFailures) {
  register_db();
  auto dispatcher = make(table());
  EXPECT_EQ(call(dispatcher, "get_timeline", R"({"date":"empty"})").body,
            "NO_ACTIVITY:この日の記録がありません");
  EXPECT_EQ(call(dispatcher, "delete_note", R"({"id":1})").body, "null");
  EXPECT_EQ(call(dispatcher, "set_recording", R"({"enabled":false})").body, "null");
  EXPECT_EQ(seen.tag, "off");
  EXPECT_EQ(call(dispatcher, "none_or_text", R"({"some":false})").body, "null");
  EXPECT_EQ(call(dispatcher, "none_or_text", R"({"some":true})").body, "\"x\"");
  EXPECT_EQ(
      call(dispatcher, "export_analytics_csv", R"({"period":"day","date":"d","path":"/tmp/ü.csv"})")
          .body,
      "\"/tmp/ü.csv\"");

  const Answer bad = call(dispatcher, "bad_text");
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(bad.body.starts_with("command bad_text: the result could not be encoded as JSON"))
      << bad.body;
  // A failure quoting bytes that are not text still reaches the page as text.
  EXPECT_EQ(call(dispatcher, "bad_failure").body,
            "SERIALIZATION_ERROR:serialization error: last read: '\"\uFFFD\uFFFD'");
  const Answer thrown = call(dispatcher, "throws");
  EXPECT_EQ(thrown.body, "command throws failed unexpectedly: boom");
}

TEST_F(Dispatch, RecordArguments) {
  register_db();
  auto dispatcher = make(table());
  EXPECT_EQ(call(dispatcher, "update_settings", R"({"patch":{}})").body, "{}");
  EXPECT_EQ(call(dispatcher, "update_settings", R"({"patch":{"b":1,"a":2}})").body,
            R"({"b":1,"a":2})");
  const std::pair<const char*, const char*> refused[] = {
      {R"({"patch":null})",
       "invalid argument `patch` of command update_settings: expected a value, found null"},
      {R"({})",
       "invalid argument `patch` of command update_settings: the command is missing the required "
       "key `patch`"},
      {R"({"patch":[]})",
       "invalid argument `patch` of command update_settings: serialization error: expected a "
       "map"},
      {R"({"patch":{"language":"en","language":"de"}})",
       "invalid argument `patch` of command update_settings: the value of `patch` is unreadable: "
       "a member is given twice"},
  };
  for (const auto& [payload, rejection] : refused) {
    EXPECT_EQ(call(dispatcher, "update_settings", payload).body, rejection) << payload;
  }
  EXPECT_EQ(seen.body_runs, 2);
  // A result written by its own writer goes out unchanged.
  EXPECT_EQ(call(dispatcher, "raw").body, R"({"z":1,"a":[true]})");
}

TEST_F(Dispatch, RejectionsGoToThePageAsJsonStrings) {
  EXPECT_EQ(Answer::rejected("OTHER:a \"b\"").json_value(), R"("OTHER:a \"b\"")");
  EXPECT_EQ(Answer::rejected("x\xff").json_value(), "\"x\xef\xbf\xbd\"");
  EXPECT_EQ(Answer::resolved("[1]").json_value(), "[1]");
}

TEST_F(Dispatch, AsyncCommandsAnswerOnceFromTheirTask) {
  auto dispatcher = make(table());
  Answers good, missing;
  EXPECT_EQ(dispatcher.dispatch({"generate_report",
                                 JsonText{R"({"date":"2026-03-04"})"},
                                 {"main", testing::kAppPage},
                                 good.responder()}),
            Dispatched::Async);
  // Even a missing argument is only found once the task runs.
  EXPECT_EQ(
      dispatcher.dispatch(
          {"generate_report", JsonText{"{}"}, {"main", testing::kAppPage}, missing.responder()}),
      Dispatched::Async);
  EXPECT_TRUE(good.all().empty());
  EXPECT_TRUE(missing.all().empty());
  EXPECT_EQ(tasks.waiting(), 2u);

  tasks.run_on_worker();
  EXPECT_EQ(good.only().body, R"({"date":"2026-03-04","worker":true})");
  EXPECT_EQ(missing.only().body,
            "invalid argument `date` of command generate_report: the command is missing the "
            "required key `date`");
  EXPECT_EQ(seen.body_runs, 1);
}

// An exception that escapes an asynchronous call is logged with the command's name and rejects
// the call with its text; the worker thread, and the program with it, goes on.
TEST_F(Dispatch, AsyncCallsThatThrowAreRejectedWithReadableText) {
  auto dispatcher = make(table());
  const RejectedCall cases[] = {
      {"decoder_throws", R"({"n":"99999999999"})",
       "command decoder_throws failed unexpectedly: stoi"},
      {"throws_no_exception_type", "{}",
       "command throws_no_exception_type failed unexpectedly: unknown exception"},
  };
  km::testing::LogCapture log;
  std::vector<Answers> answers(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    dispatcher.dispatch({cases[i].command,
                         JsonText{cases[i].payload},
                         {"main", testing::kAppPage},
                         answers[i].responder()});
  }
  tasks.run_on_worker();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answers[i].only().body, cases[i].rejection);
    EXPECT_TRUE(log.contains(fmt::format("command {} failed: ", cases[i].command)))
        << cases[i].command;
  }
}

TEST_F(Dispatch, AsyncCallDroppedUnrunIsRejectedOnce) {
  auto dispatcher = make(table());
  Answers answers;
  dispatcher.dispatch({"generate_report",
                       JsonText{R"({"date":"d"})"},
                       {"main", testing::kAppPage},
                       answers.responder()});
  EXPECT_TRUE(answers.all().empty());
  tasks.drop_all();
  EXPECT_EQ(answers.only().body, "command generate_report was dropped before it was answered");
}

TEST_F(Dispatch, ConcurrentAsyncCallsEachAnswerOnce) {
  CommandTable t;
  std::atomic<int> runs{0};
  t.add(async_command(
      "double",
      [&](int64_t n) {
        ++runs;
        return n * 2;
      },
      integer_arg("n")));
  std::vector<std::thread> workers;
  Dispatcher dispatcher(app, std::move(t), [&](std::string, std::function<void()> task) {
    workers.emplace_back(std::move(task));
  });
  constexpr int kCalls = 16;
  std::vector<Answers> answers(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    dispatcher.dispatch({"double",
                         JsonText{fmt::format(R"({{"n":{}}})", i)},
                         {"main", testing::kAppPage},
                         answers[i].responder()});
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(runs, kCalls);
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(answers[i].only().body, std::to_string(i * 2));
}

TEST_F(Dispatch, OnlyTheApplicationsOwnPageMayCall) {
  register_db();
  auto release = make(table(), /*development=*/false);
  auto development = make(table(), /*development=*/true);
  struct Case {
    const char* page;
    bool in_release;
    bool in_development;
  };
  const Case cases[] = {
      {"kestrowmark://app/index.html", true, true},
      {"kestrowmark://app/index.html#/settings", true, true},
      {"KESTROWMARK://APP/", true, true},
      {"http://localhost:1420/", false, true},
      {"http://127.0.0.1:1420/", false, false},
      {"http://localhost:8080/", false, false},
      {"http://localhost/", false, false},
      {"https://example.com/", false, false},
      {"kestrowmark://evil/index.html", false, false},
      {"kestrowmark://app:80/index.html", false, false},
      {"kestrowmark-asset://localhost/x.png", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    for (auto [dispatcher, allowed] :
         {std::pair{&release, c.in_release}, std::pair{&development, c.in_development}}) {
      const Answer answer = call(*dispatcher, "get_timeline", R"({"date":"d"})", c.page);
      EXPECT_EQ(answer.ok(), allowed) << c.page << " " << answer.body;
      if (!allowed) {
        EXPECT_EQ(answer.body,
                  "Command get_timeline refused: only the application's own page may call "
                  "commands");
      }
    }
  }
  // A foreign page learns nothing about which names exist.
  EXPECT_EQ(call(release, "no_such", "{}", "https://example.com/").body,
            "Command no_such refused: only the application's own page may call commands");
}

TEST_F(Dispatch, ShellCommandsFollowTheGrant) {
  auto dispatcher = make(table());
  std::vector<std::string> routed;
  auto call_shell = [&](const char* name, const char* window = "main",
                        const char* page = testing::kAppPage) {
    Answers answers;
    dispatcher.dispatch({name, JsonText{"{}"}, {window, page}, answers.responder()});
    return answers.only();
  };
  EXPECT_EQ(call_shell("plugin:event|listen").body, "Command plugin:event|listen not found");

  dispatcher.set_shell_command_router([&](CommandCall call) {
    routed.push_back(call.name);
    call.respond(Answer::resolved("true"));
  });
  EXPECT_EQ(call_shell("plugin:window|is_visible").body, "true");
  EXPECT_EQ(call_shell("plugin:window|set_title").body,
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(call_shell("plugin:window|is_visible", "other").body,
            "Command plugin:window|is_visible not allowed by ACL");
  EXPECT_EQ(call_shell("plugin:window|is_visible", "main", "https://example.com/").body,
            "Command plugin:window|is_visible not allowed by ACL");
  EXPECT_EQ(routed, std::vector<std::string>{"plugin:window|is_visible"});
}

// Rows that take the database never run on the calling (main) thread: another program holding
// the file would freeze the window for the busy timeout. They run on one queue task, in the
// order of the calls, so that two writes sent in order apply in order.
TEST_F(Dispatch, DatabaseCommandsRunInTheirOrderOffTheCallingThread) {
  register_db();
  CommandTable t;
  Mutex mutex;
  std::vector<int64_t> applied;
  std::vector<std::thread::id> threads;
  std::atomic<bool> release{false};
  t.add(sync_command(
      "write",
      [&](app::Db&, int64_t n) -> Result<int64_t> {
        // The first write waits, as a busy file would make it wait; the others queue behind it.
        if (n == 0) {
          while (!release) std::this_thread::yield();
        }
        MutexLock lock(mutex);
        applied.push_back(n);
        threads.push_back(std::this_thread::get_id());
        return n;
      },
      state_input<app::Db>("db"), integer_arg("n")));
  t.add(sync_command("plain", [] { return 1; }));
  std::vector<std::thread> workers;
  Dispatcher dispatcher(app, std::move(t), [&](std::string, std::function<void()> task) {
    workers.emplace_back(std::move(task));
  });
  constexpr int kCalls = 8;
  std::vector<Answers> answers(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(dispatcher.dispatch({"write",
                                   JsonText{fmt::format(R"({{"n":{}}})", i)},
                                   {"main", testing::kAppPage},
                                   answers[i].responder()}),
              Dispatched::Async);
  }
  // The calling thread goes on while the first write waits: other calls are answered at once.
  EXPECT_EQ(call_answered_at_once(dispatcher, "plain").body, "1");
  EXPECT_TRUE(answers[0].all().empty());
  release = true;
  ASSERT_TRUE(km::testing::eventually([&] { return !answers[kCalls - 1].all().empty(); }));
  for (auto& worker : workers) worker.join();
  // One task took every call that waited.
  EXPECT_EQ(workers.size(), 1u);
  MutexLock lock(mutex);
  EXPECT_EQ(applied, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(answers[i].only().body, std::to_string(i));
}

// The program's end stops the task group: a queue task that can no longer start drops the calls
// waiting for it, each rejected once, and a later call starts a task of its own again.
TEST_F(Dispatch, DatabaseCallsWhoseTaskIsDroppedAreRejected) {
  register_db();
  auto dispatcher = make(table());
  Answers first, second;
  dispatcher.dispatch(
      {"delete_note", JsonText{R"({"id":1})"}, {"main", testing::kAppPage}, first.responder()});
  dispatcher.dispatch(
      {"delete_note", JsonText{R"({"id":2})"}, {"main", testing::kAppPage}, second.responder()});
  EXPECT_EQ(tasks.waiting(), 1u);
  tasks.drop_all();
  EXPECT_EQ(first.only().body, "command delete_note was dropped before it was answered");
  EXPECT_EQ(second.only().body, "command delete_note was dropped before it was answered");
  EXPECT_EQ(call(dispatcher, "delete_note", R"({"id":3})").body, "null");
  EXPECT_EQ(seen.id, 3);
}

// The whole road with a real database that another connection holds exclusively: the call
// leaves the calling thread at once and is answered once the other program lets go.
TEST_F(Dispatch, ACallWhileAnotherProgramHoldsTheDatabaseLeavesTheCallerFree) {
  register_db();
  auto other = km::testing::must(sqlite::Connection::open(dir.path() / "kestrowmark.db"));
  ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE"));
  CommandTable t;
  t.add(sync_command(
      "count_settings",
      [](app::Db& db) -> Result<int64_t> {
        auto guard = db.lock();
        auto stmt = guard->query("SELECT count(*) FROM settings");
        if (!stmt) return fail(stmt.error());
        auto row = stmt->step();
        if (!row) return fail(row.error());
        return stmt->column_int64(0);
      },
      state_input<app::Db>("db")));
  std::vector<std::thread> workers;
  Dispatcher dispatcher(app, std::move(t), [&](std::string, std::function<void()> task) {
    workers.emplace_back(std::move(task));
  });
  Answers answers;
  EXPECT_EQ(
      dispatcher.dispatch(
          {"count_settings", JsonText{"{}"}, {"main", testing::kAppPage}, answers.responder()}),
      Dispatched::Async);
  EXPECT_TRUE(answers.all().empty());
  ASSERT_TRUE(other.execute("ROLLBACK"));
  ASSERT_TRUE(km::testing::eventually([&] { return !answers.all().empty(); }));
  for (auto& worker : workers) worker.join();
  EXPECT_TRUE(answers.only().ok()) << answers.only().body;
}

// While the file's check runs, writes cannot reach the file: the line holds them, in their order,
// and reads go past them, so that a screen answers while a note waits. A long task that writes
// waits with them; a row marked as reading that writes all the same is refused at once instead
// of holding the line. The writes go once the check has passed, and the notice is told both ways.
TEST_F(Dispatch, WhileTheFileIsCheckedReadsGoPastTheWritesThatWaitForIt) {
  { auto made = km::testing::must(model::open_database(dir.path())); }
  std::shared_ptr<storage::FileCheck> check;
  auto conn = km::testing::must(model::open_database(
      dir.path(), [&](std::shared_ptr<storage::FileCheck> begun) { check = std::move(begun); }));
  ASSERT_NE(check, nullptr);
  app->manage(std::make_shared<app::Db>(std::move(conn)));

  const auto count_notes = [](app::Db& db) -> Result<int64_t> {
    auto guard = db.lock();
    auto stmt = guard->query("SELECT count(*) FROM manual_notes");
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    return stmt->column_int64(0);
  };
  const auto add_note = [](app::Db& db, std::string body) -> Result<void> {
    auto guard = db.lock();
    return guard->run("INSERT INTO manual_notes(created_at, body, tags) VALUES (1, ?1, '[]')",
                      body);
  };
  CommandTable t;
  t.add(sync_command("add_note", add_note, state_input<app::Db>("db"), text_arg("body")));
  t.add(reading_command("count_notes", count_notes, state_input<app::Db>("db")));
  t.add(reading_command("marked_reading_but_writes", add_note, state_input<app::Db>("db"),
                        text_arg("body")));
  t.add(async_command("import", add_note, state_input<app::Db>("db"), text_arg("body")));
  std::vector<std::thread> workers;
  Mutex mutex;
  TaskSpawner spawn = [&](std::string, std::function<void()> task) {
    MutexLock lock(mutex);
    workers.emplace_back(std::move(task));
  };
  auto queue = std::make_shared<DatabaseQueue>(spawn);
  std::vector<bool> told;
  queue->on_writes_waiting([&](bool waiting) {
    MutexLock lock(mutex);
    told.push_back(waiting);
  });
  queue->hold_writes();
  Dispatcher dispatcher(app, std::move(t), spawn, queue);
  auto send = [&](std::string name, std::string args) {
    auto answers = std::make_shared<Answers>();
    dispatcher.dispatch({std::move(name),
                         JsonText{std::move(args)},
                         {"main", testing::kAppPage},
                         answers->responder()});
    return answers;
  };
  auto answered = [](const std::shared_ptr<Answers>& answers) {
    return km::testing::eventually([&] { return !answers->all().empty(); });
  };

  auto first = send("add_note", R"({"body":"first"})");
  auto imported = send("import", R"({"body":"imported"})");
  auto second = send("add_note", R"({"body":"second"})");
  auto read = send("count_notes", "{}");
  ASSERT_TRUE(answered(read));
  EXPECT_EQ(read->only().body, "0");
  auto misread = send("marked_reading_but_writes", R"({"body":"x"})");
  ASSERT_TRUE(answered(misread));
  EXPECT_FALSE(misread->only().ok());
  EXPECT_TRUE(first->all().empty());
  EXPECT_TRUE(second->all().empty());
  EXPECT_TRUE(imported->all().empty());
  EXPECT_TRUE(queue->writes_waiting());

  ASSERT_TRUE(check->run());
  queue->release_writes();
  ASSERT_TRUE(answered(first) && answered(second) && answered(imported));
  EXPECT_TRUE(first->only().ok()) << first->only().body;
  EXPECT_TRUE(second->only().ok()) << second->only().body;
  EXPECT_TRUE(imported->only().ok()) << imported->only().body;
  auto after = send("count_notes", "{}");
  ASSERT_TRUE(answered(after));
  EXPECT_EQ(after->only().body, "3");
  {
    // The line's writes applied in the order they were sent (the task runs beside them).
    auto db = app->try_state<app::Db>();
    auto guard = db->lock();
    auto stmt = km::testing::must(
        guard->query("SELECT body FROM manual_notes WHERE body != 'imported' ORDER BY id"));
    std::vector<std::string> bodies;
    while (km::testing::must(stmt.step())) bodies.push_back(stmt.column_text(0));
    EXPECT_EQ(bodies, (std::vector<std::string>{"first", "second"}));
  }
  for (;;) {
    std::thread worker;
    {
      MutexLock lock(mutex);
      if (workers.empty()) break;
      worker = std::move(workers.back());
      workers.pop_back();
    }
    worker.join();
  }
  MutexLock lock(mutex);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace km::ipc
