#include <gtest/gtest.h>

#include "repo_fixture.h"
#include "storage/input_metrics_repo.h"
#include "storage/note_repo.h"
#include "storage/timer_repo.h"

namespace km::storage {
namespace {

using km::testing::must;
using km::testing::query_int;
using km::testing::query_text;

class TimerRepoTest : public km::testing::RepoTest {
 protected:
  // A closed session written directly.
  int64_t add_closed(int64_t start, int64_t end, const std::string& tag = "") {
    must(conn().run(
        "INSERT INTO timer_sessions (start, end, tag, note, created_at) VALUES (?1, ?2, ?3, NULL, "
        "?1)",
        start, end, tag));
    return conn().last_insert_rowid();
  }
  std::vector<std::pair<int64_t, std::optional<int64_t>>> all_sessions() {
    std::vector<std::pair<int64_t, std::optional<int64_t>>> out;
    for (const auto& s : must(timer_sessions_overlapping(
             conn(), std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()))) {
      out.emplace_back(s.start, s.end);
    }
    return out;
  }
};

TEST_F(TimerRepoTest, OnlyOneSessionIsOpenAtATime) {
  const int64_t id = must(start_timer_session(conn(), "", std::nullopt, 100));
  auto running = must(find_running_timer(conn()));
  EXPECT_EQ(running, (RunningTimer{id, 100, "", std::nullopt}));
  EXPECT_EQ(query_int(conn(), "SELECT created_at FROM timer_sessions"), 100);
  EXPECT_FALSE(query_text(conn(), "SELECT note FROM timer_sessions").has_value());

  auto second = start_timer_session(conn(), "b", "n", 200);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), AppError::other("既にタイマーが実行中です"));
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM timer_sessions"), 1);
  // The database's own guard, should a second open row be written by another path.
  auto direct = conn().run(
      "INSERT INTO timer_sessions (start, end, tag, note, created_at) VALUES (5, NULL, '', NULL, "
      "5)");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, ErrorKind::Db);
}

TEST_F(TimerRepoTest, CloseNeverEndsBeforeTheStart) {
  EXPECT_EQ(must(close_running_timer(conn(), 50)), 0);
  must(start_timer_session(conn(), "t", std::nullopt, 100));
  EXPECT_EQ(must(close_running_timer(conn(), 90)), 1);
  EXPECT_EQ(all_sessions(), (std::vector<std::pair<int64_t, std::optional<int64_t>>>{{100, 100}}));
  EXPECT_EQ(must(find_running_timer(conn())), std::nullopt);
}

TEST_F(TimerRepoTest, UpdateRules) {
  struct Case {
    const char* name;
    bool running;  // the session is open (start 100) instead of closed [100, 200]
    TimerSessionChange change;
    bool accepted;
    std::pair<int64_t, std::optional<int64_t>> after;
  };
  const Case cases[] = {
      {"end before the stored start", false, {.end = 90}, false, {100, 200}},
      {"new start 20 s before that end", false, {.start = 70, .end = 90}, true, {70, 90}},
      {"end equal to start", false, {.end = 100}, true, {100, 100}},
      {"only a start after the stored end", false, {.start = 250}, false, {100, 200}},
      {"running: only a new start, even in the future",
       true,
       {.start = 9999},
       true,
       {9999, std::nullopt}},
      {"running: an end closes it", true, {.end = 150}, true, {100, 150}},
      {"running: an end before its start", true, {.end = 50}, false, {100, std::nullopt}},
  };
  for (const auto& c : cases) {
    must(conn().execute("DELETE FROM timer_sessions"));
    const int64_t id = c.running ? must(start_timer_session(conn(), "t", std::nullopt, 100))
                                 : add_closed(100, 200, "t");
    auto updated = update_timer_session_fields(conn(), id, c.change);
    EXPECT_EQ(updated.has_value(), c.accepted) << c.name;
    if (!updated) {
      EXPECT_EQ(updated.error(), AppError::other("終了時刻は開始時刻以降である必要があります"))
          << c.name;
    }
    EXPECT_EQ(all_sessions().at(0), c.after) << c.name;
  }
}

TEST_F(TimerRepoTest, UpdateOfUnknownIdIsNoErrorAndNotValidated) {
  must(update_timer_session_fields(conn(), 42, {.start = 100, .end = 10}));
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM timer_sessions"), 0);
  must(delete_timer_session_by_id(conn(), 42));
}

TEST_F(TimerRepoTest, UpdateWritesTagAndNoteAsGivenAndNeverNullsTheNote) {
  const int64_t id = add_closed(100, 200, "old");
  must(update_timer_session_fields(conn(), id, {.tag = "", .note = ""}));
  EXPECT_EQ(query_text(conn(), "SELECT tag FROM timer_sessions"), "");
  EXPECT_EQ(query_text(conn(), "SELECT note FROM timer_sessions"), "");
  must(update_timer_session_fields(conn(), id, {}));
  EXPECT_EQ(query_text(conn(), "SELECT note FROM timer_sessions"), "");
}

// A failing statement part-way through an update leaves none of its fields written, so a
// session can never be left ending before it starts.
TEST_F(TimerRepoTest, UpdateIsAllOrNothing) {
  const int64_t id = add_closed(100, 200, "t");
  must(
      conn().execute("CREATE TRIGGER refuse_tag BEFORE UPDATE OF tag ON timer_sessions "
                     "BEGIN SELECT RAISE(ABORT, 'tag refused'); END"));
  auto updated = update_timer_session_fields(conn(), id, {.start = 300, .end = 400, .tag = "x"});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().kind, ErrorKind::Db);
  EXPECT_EQ(all_sessions(), (std::vector<std::pair<int64_t, std::optional<int64_t>>>{{100, 200}}));
  EXPECT_FALSE(conn().in_transaction());
}

TEST_F(TimerRepoTest, TagSuggestionsAndLastTag) {
  EXPECT_EQ(must(last_timer_tag(conn())), "");
  add_closed(10, 11, "a");
  add_closed(20, 21, "b");
  add_closed(30, 31, "a");
  add_closed(35, 36, "A");
  add_closed(40, 41, "");
  EXPECT_EQ(must(timer_tag_suggestions(conn())), (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_EQ(must(last_timer_tag(conn())), "");
}

TEST_F(TimerRepoTest, OverlapReadAndRangeDelete) {
  add_closed(50, 100);
  add_closed(50, 101);
  add_closed(300, 400);
  must(start_timer_session(conn(), "r", std::nullopt, 150));
  std::vector<int64_t> starts;
  for (const auto& s : must(timer_sessions_overlapping(conn(), 100, 200)))
    starts.push_back(s.start);
  EXPECT_EQ(starts, (std::vector<int64_t>{50, 150}));
  EXPECT_TRUE(must(timer_sessions_overlapping(conn(), 100, 150)).size() == 1);  // [50, 101] only

  // Only `to`: every session that started before it goes, the running one included.
  EXPECT_EQ(must(delete_timer_sessions_range(conn(), std::nullopt, 200)), 3);
  EXPECT_EQ(all_sessions(), (std::vector<std::pair<int64_t, std::optional<int64_t>>>{{300, 400}}));
  EXPECT_EQ(must(delete_all_timer_sessions(conn())), 1);
}

using NoteRepoTest = km::testing::RepoTest;

TEST_F(NoteRepoTest, BlankBodiesAreRefusedAndOthersStoredAsGiven) {
  for (const char* blank : {"", "   ", "\n\t", "\u3000 \u2003"}) {
    auto added = insert_manual_note(conn(), 1, blank, {});
    ASSERT_FALSE(added) << blank;
    EXPECT_EQ(added.error(), AppError::other("メモを入力してください"));
  }
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM manual_notes"), 0);
  const int64_t id = must(insert_manual_note(conn(), 100, "  note  ", {"x", "y"}));
  auto notes = must(list_notes_between(conn(), 100, 101));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (ManualNote{id, 100, "  note  ", {"x", "y"}}));
  EXPECT_EQ(query_text(conn(), "SELECT tags FROM manual_notes"), R"(["x","y"])");
}

TEST_F(NoteRepoTest, UnreadableTagsListAsNone) {
  const char* damaged[] = {"NULL", "'not json'", "'{\"a\":1}'", "'[\"a\",1]'", "x'5b5d'", "7"};
  for (const char* value : damaged) {
    must(conn().execute(std::string("INSERT INTO manual_notes (created_at, body, tags) VALUES (5, "
                                    "'b', ") +
                        value + ")"));
  }
  auto notes = must(list_notes_between(conn(), 0, 10));
  ASSERT_EQ(notes.size(), std::size(damaged));
  for (const auto& note : notes) EXPECT_TRUE(note.tags.empty()) << note.id;
}

TEST_F(NoteRepoTest, ListIsHalfOpenAndOldestFirst) {
  must(insert_manual_note(conn(), 200, "at to", {}));
  must(insert_manual_note(conn(), 150, "inside", {}));
  must(insert_manual_note(conn(), 100, "at from", {}));
  std::vector<std::string> bodies;
  for (const auto& n : must(list_notes_between(conn(), 100, 200))) bodies.push_back(n.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{"at from", "inside"}));
}

TEST_F(NoteRepoTest, UpdateAndDelete) {
  const int64_t id = must(insert_manual_note(conn(), 1, "a", {"t"}));
  // Unknown id: nothing validated, nothing written.
  must(update_manual_note(conn(), id + 1, std::string(" "), std::nullopt));
  auto blank = update_manual_note(conn(), id, std::string(" "), std::vector<std::string>{"u"});
  ASSERT_FALSE(blank);
  must(update_manual_note(conn(), id, std::string("b"), std::vector<std::string>{}));
  auto notes = must(list_notes_between(conn(), 0, 10));
  EXPECT_EQ(notes.at(0), (ManualNote{id, 1, "b", {}}));
  EXPECT_EQ(query_text(conn(), "SELECT tags FROM manual_notes"), "[]");
  must(delete_manual_note(conn(), id));
  must(delete_manual_note(conn(), id));
  EXPECT_TRUE(must(list_notes_between(conn(), 0, 10)).empty());
}

TEST_F(NoteRepoTest, UpdateIsAllOrNothing) {
  const int64_t id = must(insert_manual_note(conn(), 1, "a", {"t"}));
  must(
      conn().execute("CREATE TRIGGER refuse_tags BEFORE UPDATE OF tags ON manual_notes "
                     "BEGIN SELECT RAISE(ABORT, 'tags refused'); END"));
  ASSERT_FALSE(update_manual_note(conn(), id, std::string("b"), std::vector<std::string>{"u"}));
  EXPECT_EQ(query_text(conn(), "SELECT body FROM manual_notes"), "a");
}

using InputMetricsRepoTest = km::testing::RepoTest;

TEST_F(InputMetricsRepoTest, ListByStartAndDeleteByOverlap) {
  must(insert_input_metrics(conn(), {900, 1100, 1, 2, 3}));   // started before, ends inside
  must(insert_input_metrics(conn(), {1000, 1500, 4, 5, 6}));  // starts at from
  must(insert_input_metrics(conn(), {2000, 2500, 7, 8, 9}));  // starts at to
  EXPECT_EQ(must(input_metrics_between(conn(), 1000, 2000)),
            (std::vector<InputMetric>{{1000, 1500, 4, 5, 6}}));
  EXPECT_EQ(must(delete_input_metrics_range(conn(), 1000, 2000)), 2);
  EXPECT_EQ(must(input_metrics_between(conn(), 0, 10000)),
            (std::vector<InputMetric>{{2000, 2500, 7, 8, 9}}));
  EXPECT_EQ(must(delete_all_input_metrics(conn())), 1);
}

}  // namespace
}  // namespace km::storage
