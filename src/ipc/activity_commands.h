// The table rows of the period views, the category commands and the day notes.
#pragma once

#include "ipc/dispatcher.h"

namespace km::ipc {

// get_analytics, export_analytics_csv, get_uncategorized_items, get_screenshots,
// get_categories, set_categories, export_categories, import_categories,
// reset_categories_to_default, test_category_rules, add_note, list_notes, update_note,
// delete_note.
void add_activity_commands(CommandTable& table);

}  // namespace km::ipc
