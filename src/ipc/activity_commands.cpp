#include "ipc/activity_commands.h"

#include "commands/analytics_commands.h"
#include "commands/category_commands.h"
#include "commands/notes.h"
#include "ipc/db_input.h"
#include "model/category_json.h"
#include "views/analytics.h"

namespace km::ipc {

namespace {

using nlohmann::ordered_json;
using OptionalText = std::optional<std::string>;
using OptionalTags = std::optional<std::vector<std::string>>;

template <class T, class F>
Result<ordered_json> map_json(Result<T>&& result, F&& to_json) {
  if (!result) return fail(result.error());
  return to_json(*result);
}

}  // namespace

void add_activity_commands(CommandTable& table) {
  // Period views.
  table.add(reading_command(
      "get_analytics",
      [](app::Db& db, std::string period, std::string date, OptionalText scope) {
        return map_json(commands::get_analytics(db, period, date, scope), views::analytics_json);
      },
      db_state(), text_arg("period"), text_arg("date"), optional_text_arg("scope")));
  table.add(async_reading_command(
      "export_analytics_csv",
      [](app::Db& db, std::string period, std::string date, OptionalText scope, std::string path) {
        return commands::export_analytics_csv(db, period, date, scope, path);
      },
      db_state(), text_arg("period"), text_arg("date"), optional_text_arg("scope"),
      text_arg("path")));
  table.add(reading_command(
      "get_uncategorized_items",
      [](app::Db& db, std::string period, std::string date) {
        return map_json(commands::get_uncategorized_items(db, period, date),
                        commands::uncategorized_summary_json);
      },
      db_state(), text_arg("period"), text_arg("date")));
  table.add(reading_command(
      "get_screenshots",
      [](app::App& app, app::Db& db, std::string date) {
        return map_json(commands::get_screenshots(app, db, date), [](const auto& items) {
          auto list = ordered_json::array();
          for (const auto& item : items) list.push_back(commands::screenshot_item_json(item));
          return list;
        });
      },
      app_input(), db_state(), text_arg("date")));

  // Categories.
  table.add(reading_command(
      "get_categories",
      [](app::Db& db) -> Result<ordered_json> {
        auto categories = commands::get_categories(db);
        if (!categories) return fail(categories.error());
        return commands::categories_result_json(*categories);
      },
      db_state()));
  table.add(sync_command(
      "set_categories",
      [](app::Db& db, std::vector<model::CategoryDef> categories) {
        return commands::set_categories(db, categories);
      },
      db_state(), record_arg("categories", model::read_category_list)));
  table.add(async_reading_command(
      "export_categories",
      [](app::Db& db, std::string path) { return commands::export_categories(db, path); },
      db_state(), text_arg("path")));
  table.add(async_command(
      "import_categories",
      [](app::Db& db, std::string path) -> Result<ordered_json> {
        auto imported = commands::import_categories(db, path);
        if (!imported) return fail(imported.error());
        return commands::import_result_json(*imported);
      },
      db_state(), text_arg("path")));
  // Off the database queue: a rule may take a while to compile, and the tester asks as it is
  // typed.
  table.add(async_command(
      "test_category_rules",
      [](std::vector<model::CategoryRule> rules, std::string app, std::string title,
         std::string domain) {
        auto outcomes = ordered_json::array();
        for (auto outcome : commands::test_category_rules(rules, app, title, domain)) {
          outcomes.push_back(commands::kRuleTestOutcomeNames[static_cast<size_t>(outcome)]);
        }
        return outcomes;
      },
      record_arg("rules", model::read_category_rule_list), text_arg("app"), text_arg("title"),
      text_arg("domain")));
  table.add(sync_command(
      "reset_categories_to_default",
      [](app::Db& db) -> Result<ordered_json> {
        auto categories = commands::reset_categories_to_default(db);
        if (!categories) return fail(categories.error());
        return commands::categories_result_json(*categories);
      },
      db_state()));

  // Day notes.
  table.add(sync_command(
      "add_note",
      [](app::Db& db, std::string body, OptionalTags tags, OptionalText date) {
        return commands::add_note(db, body, tags, date);
      },
      db_state(), text_arg("body"), optional_text_list_arg("tags"), optional_text_arg("date")));
  table.add(reading_command(
      "list_notes",
      [](app::Db& db, std::string date) {
        return map_json(commands::list_notes(db, date), [](const auto& notes) {
          auto list = ordered_json::array();
          for (const auto& note : notes) list.push_back(commands::note_json(note));
          return list;
        });
      },
      db_state(), text_arg("date")));
  table.add(sync_command(
      "update_note",
      [](app::Db& db, int64_t id, OptionalText body, OptionalTags tags) {
        return commands::update_note(db, id, body, tags);
      },
      db_state(), integer_arg("id"), optional_text_arg("body"), optional_text_list_arg("tags")));
  table.add(sync_command(
      "delete_note", [](app::Db& db, int64_t id) { return commands::delete_note(db, id); },
      db_state(), integer_arg("id")));
}

}  // namespace km::ipc
