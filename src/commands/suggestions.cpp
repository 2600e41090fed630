#include "commands/suggestions.h"

#include "model/categories.h"
#include "reports/run_settings.h"
#include "reports/suggestion_prompt.h"
#include "views/categorize.h"
#include "views/period.h"
#include "views/uncategorized.h"

namespace km::commands {
namespace {

struct SuggestionInput {
  std::string model;
  std::string language;
  std::vector<views::UncategorizedItem> items;
  std::vector<model::CategoryDef> categories;
};

Result<SuggestionInput> read_input(app::Db& db, std::string_view period, std::string_view date,
                                   const util::Clock& clock) {
  auto guard = db.lock();
  auto& conn = guard.conn();
  SuggestionInput input;
  auto settings = reports::read_report_settings(conn);
  if (!settings) return fail(settings.error());
  input.model = settings->llm_model;
  input.language = settings->language;

  const std::string today =
      views::logical_today_at(std::max<int64_t>(clock.now_secs(), 0), settings->start_of_day);
  auto days = views::period_days(period, date, today);
  if (!days) return fail(days.error());
  auto categories = model::load_categories(conn);
  if (!categories) return fail(categories.error());
  auto compiled = views::load_day_categories(conn);
  if (!compiled) return fail(compiled.error());
  views::ViewSettings view;
  view.start_of_day = settings->start_of_day;
  auto rows = views::collect_uncategorized_days(conn, *days, view, **compiled);
  if (!rows) return fail(rows.error());
  input.items = views::top_uncategorized_items(*rows, views::kUncategorizedTopN);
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
