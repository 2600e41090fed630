// The prepared text-report request of one run: the system message, and the user message at the
// current level of the shrink ladder. The engine asks for the next, smaller pair whenever the
// messages do not fit its context budget.
//
// Lives as long as its request; refers to the run's data and settings without owning them. Not
// thread-safe: one request uses it at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reports/run_settings.h"
#include "reports/user_prompt.h"
#include "util/lang.h"
#include "views/day_view.h"

namespace km::reports {

// One chat message of a text request ("system" or "user"); text requests carry no image.
struct PromptMessage {
  std::string role;
  std::string content;
  bool operator==(const PromptMessage&) const = default;
};

struct GenerationPlan {
  std::string system_prompt;
  const std::array<ShrinkLevel, kShrinkLevels>* ladder = &kReportShrinkLadder;
  const views::DayView* data = nullptr;
  const ReportRunSettings* settings = nullptr;
  size_t level = 0;
  util::Lang lang = util::Lang::Ja;
};

// At level 0. The system message joins the blocks of the run's stored configuration.
GenerationPlan make_generation_plan(const views::DayView& data, const ReportRunSettings& settings,
                                    util::Lang lang);

// The system and the user message of the plan's current level.
std::vector<PromptMessage> current_report_prompt(const GenerationPlan& plan);

// One level smaller: the messages of the next level, or none once past the last one (and for
// every later call).
std::optional<std::vector<PromptMessage>> shrink_report_prompt(GenerationPlan& plan);

}  // namespace km::reports
