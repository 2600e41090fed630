// Command bodies of the day notes: short texts with tags attached to a logical day by their
// creation time. Each takes the Db lock once for its whole run. Synchronous.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db.h"
#include "storage/note_repo.h"
#include "util/clock.h"

namespace km::commands {

// The creation time of a note added to the logical day [day_start, day_end): now when it lies
// in the day, else the day's first second (a future day) or its last second (a past day).
int64_t note_time_in_day(int64_t now, int64_t day_start, int64_t day_end);

// Adds a note now, or to the given logical date; returns its id. A blank body (only Unicode
// white space) is refused and nothing is written; with a date, a bad date is reported first.
Result<int64_t> add_note(app::Db& db, const std::string& body,
                         const std::optional<std::vector<std::string>>& tags,
                         const std::optional<std::string>& date,
                         const util::Clock& clock = util::system_clock());

// The notes of the logical day, oldest first.
Result<std::vector<storage::ManualNote>> list_notes(app::Db& db, std::string_view date);

// Changes the given fields of a note, both in one transaction; an unknown id changes nothing,
// a blank body changes nothing and is refused.
Result<void> update_note(app::Db& db, int64_t id, const std::optional<std::string>& body,
                         const std::optional<std::vector<std::string>>& tags);

// Deletes the note; an unknown id is no error.
Result<void> delete_note(app::Db& db, int64_t id);

nlohmann::ordered_json note_json(const storage::ManualNote& note);

}  // namespace km::commands
