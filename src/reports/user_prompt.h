// The user message of a report request: the day's data as labelled plain-text sections in the
// report language, and the sixteen levels of detail it can be shrunk through when the model's
// context is too small. Work sessions, categories, times and the productivity lines are never
// cut.
//
// Pure functions of their arguments (clock times use the process's time zone); any thread.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/lang.h"
#include "views/day_view.h"

namespace km::reports {

inline constexpr size_t kAllLines = std::numeric_limits<size_t>::max();

// How much of each section one rendering shows.
struct ShrinkLevel {
  std::optional<size_t> max_label_chars;  // window titles quoted in a work session
  std::optional<size_t> max_notes;
  size_t max_screen_lines = kAllLines;
  size_t max_titles = 8;  // 0 drops the section
  size_t max_domains = 8;
  size_t max_apps = 8;  // the heading stays at 0
  size_t max_tags = 8;
};

inline constexpr size_t kShrinkLevels = 16;
extern const std::array<ShrinkLevel, kShrinkLevels> kReportShrinkLadder;

inline constexpr size_t kReportPromptKeys = 24;
// The prompt's fixed texts by key (0 the date label ... 23 the excluded word), with the line
// feeds they carry.
std::string_view report_prompt_text(util::Lang lang, size_t key);

// "{h}h {m}m" from an hour on, "{m}m" below; seconds dropped, a negative value as 0.
std::string format_duration(int64_t seconds);
// Local "HH:MM" of an instant in Unix milliseconds.
std::string format_clock(int64_t unix_ms);
// The first limit characters and "…" when the text is longer; otherwise the text.
std::string truncate_label(std::string_view text, std::optional<size_t> limit);

// A stretch of event rows of one category reported as one line.
struct WorkSession {
  std::string label;  // the category path joined with "/", empty without a category
  int64_t start = 0;
  int64_t end = 0;
  int64_t seconds = 0;
  std::map<std::string, int64_t> title_seconds;
};

// Event rows of one label at most 600 s apart joined; sessions under 300 s absorbed into a
// neighbour; equal neighbours joined again.
std::vector<WorkSession> build_work_sessions(const std::vector<views::TimelineItem>& items);

// Up to three titles, most seconds first, equal seconds by title.
std::vector<std::string> top_session_titles(const WorkSession& session);

std::string render_report_prompt(const views::DayView& day, util::Lang lang,
                                 const ShrinkLevel& level);

}  // namespace km::reports
