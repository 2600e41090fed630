// The prompt of a category suggestion request and its ladder of ever smaller levels: fewer
// items and shorter values, for when the prompt does not fit the model's budget. The item list
// shrinks; the instruction, the schema and the leaf paths never do. Pure values; a plan belongs
// to one request.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "llm/chat.h"
#include "model/category.h"
#include "util/lang.h"
#include "views/uncategorized.h"

namespace km::reports {

struct SuggestionLevel {
  size_t max_items = 0;
  size_t max_chars = 0;  // Unicode scalar values of each item's value
  bool operator==(const SuggestionLevel&) const = default;
};

struct SuggestionPlan {
  std::vector<views::UncategorizedItem> items;  // at most ten, most seconds first
  std::vector<model::CategoryDef> categories;
  std::vector<SuggestionLevel> levels;  // never empty
  size_t level = 0;                     // only grows
  util::Lang language = util::Lang::Ja;
};

// The ladder for n items (1 when there are none): (n, 120), halving the items down to 1 with
// 120 characters, then (1, 80).
SuggestionPlan make_suggestion_plan(std::vector<views::UncategorizedItem> items,
                                    std::vector<model::CategoryDef> categories,
                                    util::Lang language);

// One user message: instruction, schema, the first max_items items with values cut to
// max_chars, and every leaf path.
std::vector<llm::ChatMessage> build_suggestion_prompt(const SuggestionPlan& plan, size_t max_items,
                                                      size_t max_chars);

std::vector<llm::ChatMessage> current_suggestion_prompt(const SuggestionPlan& plan);

// Moves to the next level and returns its messages; none past the last level.
std::optional<std::vector<llm::ChatMessage>> next_suggestion_prompt(SuggestionPlan& plan);

}  // namespace km::reports
