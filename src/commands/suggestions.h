// The category suggestion request: the period's ten largest uncategorised items and the
// existing leaf categories go to the language model in one request, which proposes a category
// path and a rule for each. Nothing is stored.
//
// Runs on a worker thread. Holds the Db lock only while the items and categories are read,
// never during the model request; takes no part in report generation's slot.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "app/db.h"
#include "llm/engine.h"
#include "reports/category_suggestion.h"
#include "util/clock.h"

namespace km::commands {

// How the request reaches the model: llm_generate on the program's engine.
using SuggestionGenerate = std::function<llm::LlmResult<llm::GenerateOutput>(llm::GenerateRequest)>;

// The suggestions for the day, week or month containing date; empty, without a model request,
// when nothing in it is uncategorised.
Result<std::vector<reports::CategorySuggestion>> suggest_categories(
    app::Db& db, const SuggestionGenerate& generate, std::string_view period, std::string_view date,
    const util::Clock& clock = util::system_clock());

}  // namespace km::commands
