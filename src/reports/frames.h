// Which screenshots of a day the model is asked to describe, and the text sent with each one.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "storage/screenshot_repo.h"
#include "util/lang.h"

namespace km::reports {

inline constexpr size_t kFrameCaptureLimit = 10;
inline constexpr int64_t kSameWindowSpanMs = 60000;

// The rows without a description, in input order.
std::vector<const storage::ScreenshotRecord*> unanalysed_frames(
    const std::vector<storage::ScreenshotRecord>& rows);

// k of the n indices, i * n / k for i below k, in order (k < n).
std::vector<size_t> pick_evenly(size_t n, size_t k);

// The ids of the candidates captured at one of the times, in candidate order.
std::vector<int64_t> keep_selected_frames(
    const std::vector<const storage::ScreenshotRecord*>& candidates,
    const std::unordered_set<int64_t>& capture_times);

// The ids, ascending, of the undescribed rows of the captures kept: one capture per run of equal
// capture times (rows ordered by capture time, as read), a capture of the same window as the
// last kept one dropped within the span, at most `limit` captures spread over the day (0: no
// limit).
std::vector<int64_t> select_frames(const std::vector<storage::ScreenshotRecord>& rows, size_t limit,
                                   int64_t same_window_span_ms);

// The request text: a line naming the window when the app is known, then the instruction.
std::string vision_prompt_text(const std::optional<std::string>& app,
                               const std::optional<std::string>& title, util::Lang lang);

}  // namespace km::reports
