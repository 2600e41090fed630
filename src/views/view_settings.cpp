#include "views/view_settings.h"

namespace km::views {

ViewSettings view_settings_of(const model::Settings& settings) {
  return {settings.start_of_day, settings.min_event_duration, settings.screenshot_enabled};
}

Result<ViewSettings> read_view_settings(sqlite::Connection& conn) {
  return model::derived_settings<ViewSettings>(conn, "view_settings", view_settings_of);
}

}  // namespace km::views
