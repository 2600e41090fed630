#include "commands/suggestions.h"

#include "model/categories.h"
#include "reports/period.h"
#include "reports/suggestion_prompt.h"
#include "reports/uncategorized.h"
#include "storage/settings_repo.h"

namespace km::commands {
namespace {

struct SuggestionInput {
  std::string model;
  std::string language;
  std::vector<reports::UncategorizedItem> items;
  std::vector<model::CategoryDef> categories;
};

Result<std::string> setting_or(sqlite::Connection& conn, std::string_view key,
                               std::string_view fallback) {
  auto stored = storage::get_setting(conn, key);
  if (!stored) return fail(std::move(stored.error()));
  return *stored ? std::move(**stored) : std::string(fallback);
}

Result<SuggestionInput> read_input(app::Db& db, std::string_view period, std::string_view date,
                                   const util::Clock& clock) {
  auto guard = db.lock();
  auto& conn = guard.conn();
  SuggestionInput input;
  auto model = setting_or(conn, "llm_model", "qwen3-vl:2b");
  if (!model) return fail(model.error());
  auto language = setting_or(conn, "language", "ja");
  if (!language) return fail(language.error());
  auto start_of_day = storage::start_of_day_setting(conn);
  if (!start_of_day) return fail(start_of_day.error());
  input.model = std::move(*model);
  input.language = std::move(*language);

  const std::string today =
      reports::logical_today_at(std::max<int64_t>(clock.now_secs(), 0), *start_of_day);
  auto days = reports::period_days(period, date, today);
  if (!days) return fail(days.error());
  auto categories = model::load_categories(conn);
  if (!categories) return fail(categories.error());
  reports::ViewSettings view;
  view.start_of_day = *start_of_day;
  auto rows = reports::collect_uncategorized_days(conn, *days, view, *categories);
  if (!rows) return fail(rows.error());
  input.items = reports::top_uncategorized_items(*rows, reports::kUncategorizedTopN);
  input.categories = std::move(*categories);
  return input;
}

}  // namespace

Result<std::vector<reports::CategorySuggestion>> suggest_categories(
    app::Db& db, const SuggestionGenerate& generate, std::string_view period, std::string_view date,
    const util::Clock& clock) {
  auto input = read_input(db, period, date, clock);
  if (!input) return fail(input.error());
  if (input->items.empty()) return std::vector<reports::CategorySuggestion>();

  auto plan = reports::make_suggestion_plan(std::move(input->items), input->categories,
                                            util::lang_from_code(input->language));
  auto request = llm::make_request(llm::kCategorySuggestProfile, input->model,
                                   reports::current_suggestion_prompt(plan));
  request.shrinker = [&plan] { return reports::next_suggestion_prompt(plan); };
  auto answer = generate(std::move(request));
  if (!answer) return fail(llm::llm_error_to_app_error(std::move(answer.error())));

  auto suggestions = reports::parse_category_suggestions(answer->text);
  if (!suggestions) return fail(suggestions.error());
  return reports::mark_new_suggestions(std::move(*suggestions), input->categories);
}

}  // namespace km::commands
