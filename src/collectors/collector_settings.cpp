#include "collectors/collector_settings.h"

#include <limits>

#include "storage/settings_repo.h"

namespace km::collectors {
namespace {

std::optional<uint32_t> within_32_bits(int64_t value, int64_t least) {
  if (value < least || value > int64_t{std::numeric_limits<uint32_t>::max()}) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

CollectorSettings collector_settings_of(const model::Settings& settings) {
  CollectorSettings s;
  if (auto interval = within_32_bits(settings.collect_interval, 1)) s.collect_interval = *interval;
  if (auto timeout = within_32_bits(settings.afk_timeout, 0)) s.afk_timeout = *timeout;
  s.exclude_rules = settings.exclude_rules;
  s.screenshot_enabled = settings.screenshot_enabled;
  s.screenshot_interval = settings.screenshot_interval;
  s.screenshot_scope = settings.screenshot_scope;
  s.start_of_day = settings.start_of_day;
  s.web_capture_enabled = settings.web_capture_enabled;
  s.web_capture_url_path = settings.web_capture_url_path;
  return s;
}

Result<CollectorSettings> collector_settings(sqlite::Connection& conn) {
  return model::derived_settings<CollectorSettings>(conn, "collector_settings",
                                                    collector_settings_of);
}

Result<bool> read_recording_enabled(sqlite::Connection& conn) {
  auto value = storage::get_setting(conn, "recording_enabled");
  if (!value) return fail(value.error());
  return *value == "true";
}

}  // namespace km::collectors
