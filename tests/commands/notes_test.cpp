#include "commands/notes.h"

#include <gtest/gtest.h>

#include "commands/activity_fixture.h"

namespace km::commands {
namespace {

using km::testing::must;
using storage::ManualNote;

TEST(NoteTimeInDay, ClampsIntoTheDay) {
  struct Case {
    int64_t now;
    int64_t expected;
  };
  // The day [1000, 2000).
  const Case cases[] = {
      {1500, 1500}, {1000, 1000}, {1999, 1999}, {2000, 1999}, {99999, 1999}, {999, 1000}, {0, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(note_time_in_day(c.now, 1000, 2000), c.expected) << c.now;
}

class NotesTest : public km::testing::ActivityDbTest {
 protected:
  void SetUp() override {
    ActivityDbTest::SetUp();
    // 03:00 on the 15th: the logical today is the 14th.
    clock_.set_secs(now_);
  }
  std::vector<ManualNote> notes(const std::string& date) { return must(list_notes(*db_, date)); }
  const int64_t now_ = at(2024, 5, 15, 3);
};

TEST_F(NotesTest, AddedNotesLandInTheirLogicalDay) {
  const int64_t plain = must(add_note(*db_, "now", std::nullopt, std::nullopt, clock_));
  const int64_t today = must(add_note(*db_, "today", std::nullopt, "2024-05-14", clock_));
  const int64_t past = must(add_note(*db_, "past", {{"a", "#b", "a"}}, "2024-05-10", clock_));
  const int64_t future = must(add_note(*db_, "future", std::nullopt, "2024-05-20", clock_));

  const auto current = notes("2024-05-14");
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0], (ManualNote{plain, now_, "now", {}}));
  EXPECT_EQ(current[1], (ManualNote{today, now_, "today", {}}));
  EXPECT_TRUE(notes("2024-05-15").empty());

  // A past day gets its last second, listed after everything else of that day.
  run("INSERT INTO manual_notes (created_at, body, tags) VALUES (?1, 'earlier', NULL)",
      at(2024, 5, 11, 3, 59));
  const auto tenth = notes("2024-05-10");
  ASSERT_EQ(tenth.size(), 2u);
  EXPECT_EQ(tenth[0].body, "earlier");
  EXPECT_EQ(tenth[1], (ManualNote{past, at(2024, 5, 11, 4) - 1, "past", {"a", "#b", "a"}}));
  EXPECT_TRUE(notes("2024-05-11").empty());

  // A future day gets its first second.
  EXPECT_EQ(notes("2024-05-20"),
            (std::vector<ManualNote>{{future, at(2024, 5, 20, 4), "future", {}}}));
}

TEST_F(NotesTest, ListingCoversDayStartButNotDayEnd) {
  run("INSERT INTO manual_notes (created_at, body, tags) VALUES (?1, 'start', '[]'), "
      "(?2, 'end', '[1]'), (?3, 'bad tags', 'not json')",
      at(2024, 5, 13, 4), at(2024, 5, 14, 4), at(2024, 5, 13, 12));
  const auto day = notes("2024-05-13");
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0].body, "start");
  EXPECT_EQ(day[1].body, "bad tags");
  EXPECT_TRUE(day[1].tags.empty());
  EXPECT_EQ(note_json(day[1]).dump(), R"({"id":3,"created_at":)" +
                                          std::to_string(at(2024, 5, 13, 12)) +
                                          R"(,"body":"bad tags","tags":[]})");
  EXPECT_TRUE(notes("2024-05-14")[0].tags.empty());  // [1] is not a list of texts
}

TEST_F(NotesTest, BlankBodiesAreRefused) {
  for (const char* body : {"", "   ", "\n\r\n", "\t", "\u3000\u3000", "\u00A0 "}) {
    SCOPED_TRACE(body);
    auto result = add_note(*db_, body, std::nullopt, std::nullopt, clock_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AppError::other("メモを入力してください"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM manual_notes"), 0);

  // A bad date is reported before a blank body.
  auto both = add_note(*db_, "  ", std::nullopt, "2024-13-01", clock_);
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error(), AppError::other("日付の形式が不正です: 2024-13-01"));

  // Spaces around text are kept.
  const int64_t id = must(add_note(*db_, " x ", std::nullopt, std::nullopt, clock_));
  EXPECT_EQ(notes("2024-05-14"), (std::vector<ManualNote>{{id, now_, " x ", {}}}));
}

TEST_F(NotesTest, UpdateChangesOnlyGivenFieldsAndNothingOnABlankBody) {
  const int64_t id = must(add_note(*db_, "body", {{"one"}}, std::nullopt, clock_));
  ASSERT_TRUE(update_note(*db_, id, std::nullopt, std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(notes("2024-05-14")[0], (ManualNote{id, now_, "body", {"two", "three"}}));

  auto blank = update_note(*db_, id, "\u3000", std::vector<std::string>{});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error(), AppError::other("メモを入力してください"));
  EXPECT_EQ(notes("2024-05-14")[0], (ManualNote{id, now_, "body", {"two", "three"}}));

  ASSERT_TRUE(update_note(*db_, id, "new body", std::vector<std::string>{}));
  EXPECT_EQ(notes("2024-05-14")[0], (ManualNote{id, now_, "new body", {}}));
  EXPECT_EQ(*km::testing::query_text(db_->lock().conn(), "SELECT tags FROM manual_notes"), "[]");

  // Unknown ids are no error.
  EXPECT_TRUE(update_note(*db_, id + 100, "x", std::nullopt));
  EXPECT_TRUE(delete_note(*db_, id + 100));
  ASSERT_TRUE(delete_note(*db_, id));
  EXPECT_TRUE(notes("2024-05-14").empty());
}

}  // namespace
}  // namespace km::commands

namespace km::commands {
namespace {

TEST_F(NotesTest, AFailedTagsWriteLeavesTheBodyAsItWas) {
  const int64_t id = must(add_note(*db_, "old body", {{"old"}}, std::nullopt, clock_));
  // The second of the two writes fails.
  run("CREATE TRIGGER refuse_tags BEFORE UPDATE OF tags ON manual_notes "
      "BEGIN SELECT RAISE(ABORT, 'tags refused'); END");
  auto result = update_note(*db_, id, "new body", std::vector<std::string>{"new"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::Db);
  EXPECT_EQ(notes("2024-05-14")[0], (ManualNote{id, now_, "old body", {"old"}}));
  // The connection is usable afterwards (no transaction left open).
  run("DROP TRIGGER refuse_tags");
  ASSERT_TRUE(update_note(*db_, id, "new body", std::vector<std::string>{"new"}));
  EXPECT_EQ(notes("2024-05-14")[0], (ManualNote{id, now_, "new body", {"new"}}));
}

}  // namespace
}  // namespace km::commands
