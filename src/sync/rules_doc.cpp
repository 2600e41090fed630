#include "sync/rules_doc.h"

#include <fmt/format.h>

#include <array>

#include "model/categories.h"
#include "model/exclude_rules.h"
#include "model/rule_regex.h"
#include "storage/own_device.h"
#include "storage/settings_repo.h"
#include "sync/json_value.h"
#include "util/json_parse.h"
#include "util/json_reader.h"
#include "util/log.h"
#include "util/time.h"

namespace km::sync {
namespace {

constexpr const char* kRulesLogTarget = "kestrowmark_lib::sync::rules";
constexpr size_t kMaxPatternBytes = 512;

constexpr std::array<util::FieldSpec, 5> kFields = {{{"schema", true},
                                                     {"device", true},
                                                     {"updated_at", true},
                                                     {"categories", true},
                                                     {"exclude_rules", true}}};

Result<nlohmann::json> load_value(sqlite::Connection& conn, std::string_view key) {
  auto stored = storage::get_setting(conn, key);
  if (!stored) return fail(stored.error());
  if (!*stored) return nlohmann::json::array();
  auto parsed = nlohmann::json::parse(**stored, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return nlohmann::json::array();
  return parsed;
}

Result<std::string> setting_or_empty(sqlite::Connection& conn, std::string_view key) {
  auto stored = storage::get_setting(conn, key);
  if (!stored) return fail(stored.error());
  return stored->value_or("");
}

// The value as the settings would store it, or why the settings readers refuse it.
Result<std::pair<std::string, std::string>> adoptable_texts(const RulesDoc& doc) {
  auto categories = util::dump_json(doc.categories);
  if (!categories) return fail(categories.error());
  auto excludes = util::dump_json(doc.exclude_rules);
  if (!excludes) return fail(excludes.error());
  if (auto read = model::parse_categories(*categories); !read) return fail(read.error());
  if (auto read = model::parse_exclude_rules(*excludes); !read) return fail(read.error());
  return std::pair{std::move(*categories), std::move(*excludes)};
}

Result<void> adopt(sqlite::Connection& conn, const RulesDoc& doc, const std::string& categories,
                   const std::string& excludes) {
  return sqlite::in_transaction(conn, [&]() -> Result<void> {
    if (auto r = storage::set_setting(conn, "categories", categories); !r) return r;
    if (auto r = storage::set_setting(conn, "exclude_rules", excludes); !r) return r;
    if (auto r = storage::set_setting(conn, "local_rules_updated_at", doc.updated_at); !r) return r;
    auto local = load_local_rules(conn);
    if (!local) return fail(local.error());
    const std::string hash = rules_hash(local->categories, local->exclude_rules);
    if (auto r = storage::set_setting(conn, "sync_rules_hash", hash); !r) return r;
    return storage::set_setting(conn, "local_rules_hash", hash);
  });
}

}  // namespace

bool is_canonical_rfc3339(std::string_view text) {
  if (text.size() != 20) return false;
  auto secs = util::parse_rfc3339_secs(text);
  return secs && util::rfc3339_from_secs(*secs) == text;
}

Result<LocalRules> load_local_rules(sqlite::Connection& conn) {
  auto categories = load_value(conn, "categories");
  if (!categories) return fail(categories.error());
  auto excludes = load_value(conn, "exclude_rules");
  if (!excludes) return fail(excludes.error());
  return LocalRules{std::move(*categories), std::move(*excludes)};
}

std::string rules_hash(const nlohmann::json& categories, const nlohmann::json& exclude_rules) {
  const std::string text =
      categories.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
      exclude_rules.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  uint32_t hash = 2166136261u;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return fmt::format("{:08x}", hash);
}

Result<void> refresh_local_rules_hash(sqlite::Connection& conn, std::string_view now) {
  auto local = load_local_rules(conn);
  if (!local) return fail(local.error());
  const std::string hash = rules_hash(local->categories, local->exclude_rules);
  auto stored = storage::get_setting(conn, "local_rules_hash");
  if (!stored) return fail(stored.error());
  if (*stored && **stored == hash) return {};
  if (*stored) {
    if (auto r = storage::set_setting(conn, "local_rules_updated_at", now); !r) return r;
  }
  return storage::set_setting(conn, "local_rules_hash", hash);
}

Result<RulesDoc> parse_rules_doc(std::string_view text) {
  RulesDoc doc;
  auto read =
      util::read_record_text(text, util::RecordShape{"RulesDoc", kFields, 5},
                             [&](size_t i, const util::Json& v) -> Result<void> {
                               switch (i) {
                                 case 0:
                                   return util::store_into(doc.schema, util::read_string(v));
                                 case 1:
                                   return util::store_into(doc.device, util::read_string(v));
                                 case 2:
                                   return util::store_into(doc.updated_at, util::read_string(v));
                                 case 3:
                                   doc.categories = to_sorted_json(v);
                                   return {};
                                 default:
                                   doc.exclude_rules = to_sorted_json(v);
                                   return {};
                               }
                             });
  if (!read) return fail(read.error());
  return doc;
}

std::optional<std::string> refused_rule_pattern(const nlohmann::json& value, bool bounded) {
  if (value.is_object()) {
    auto match_type = value.find("match_type");
    if (match_type != value.end() && *match_type == "regex") {
      auto pattern = value.find("value");
      if (pattern == value.end()) return "null";
      const auto shown = [&] {
        return pattern->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      };
      if (!pattern->is_string()) return shown();
      const auto& text = pattern->get_ref<const std::string&>();
      auto ignore_case = value.find("ignore_case");
      const bool sensitive = ignore_case != value.end() && *ignore_case == false;
      const auto build = bounded ? model::build_bounded_rule_regex : model::build_rule_regex;
      if (text.size() > kMaxPatternBytes || !build(model::MatchType::Regex, text, !sensitive)) {
        return shown();
      }
    }
    for (const auto& [key, member] : value.items()) {
      if (auto refused = refused_rule_pattern(member, bounded)) return refused;
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    for (const auto& element : value) {
      if (auto refused = refused_rule_pattern(element, bounded)) return refused;
    }
  }
  return std::nullopt;
}

PeerRulesChoice::PeerRulesChoice(std::string self, std::string now, std::string floor)
    : now_(std::move(now)), floor_(std::move(floor)), self_(std::move(self)) {}

void PeerRulesChoice::offer(std::string_view key, std::string_view text) {
  const size_t slash = key.find('/');
  if (slash == std::string_view::npos) return;
  std::string_view folder = key.substr(0, slash);
  if (key.substr(slash + 1) != kRulesFileName || folder == self_) return;
  auto doc = parse_rules_doc(text);
  if (!doc) {
    log::warn(kRulesLogTarget,
              fmt::format("sync rules: parse failed {}: {}", key, doc.error().detail));
    return;
  }
  // Only the device that owns the folder speaks for it.
  if (doc->device != folder) {
    log::warn(kRulesLogTarget,
              fmt::format("sync rules: skip misplaced document {} (device={})", key, doc->device));
    return;
  }
  if (!is_canonical_rfc3339(doc->updated_at)) {
    log::warn(kRulesLogTarget, fmt::format("sync rules: skip malformed updated_at device={} "
                                           "updated_at={}",
                                           doc->device, doc->updated_at));
    return;
  }
  if (doc->updated_at > now_) {
    log::warn(kRulesLogTarget,
              fmt::format("sync rules: skip future-dated peer device={} updated_at={} "
                          "now={}",
                          doc->device, doc->updated_at, now_));
    return;
  }
  if (doc->updated_at <= floor_) return;
  auto refused = refused_rule_pattern(doc->categories, true);
  if (!refused) refused = refused_rule_pattern(doc->exclude_rules, false);
  if (refused) {
    log::warn(kRulesLogTarget,
              fmt::format("sync: rejecting rules doc from {} (invalid or oversized "
                          "regex pattern {})",
                          doc->device, *refused));
    return;
  }
  auto texts = adoptable_texts(*doc);
  if (!texts) {
    log::warn(kRulesLogTarget, fmt::format("sync: rejecting rules doc from {} ({})", doc->device,
                                           app_error_message(texts.error())));
    return;
  }
  if (best_ && (doc->updated_at < best_->doc.updated_at ||
                (doc->updated_at == best_->doc.updated_at && doc->device <= best_->doc.device))) {
    return;
  }
  best_ = Candidate{std::move(*doc), std::move(texts->first), std::move(texts->second)};
}

Result<bool> PeerRulesChoice::adopt_if_newer(sqlite::Connection& conn) {
  if (!best_) return false;
  auto local_updated = setting_or_empty(conn, "local_rules_updated_at");
  if (!local_updated) return fail(local_updated.error());
  if (best_->doc.updated_at <= *local_updated) return false;
  if (auto adopted = adopt(conn, best_->doc, best_->categories, best_->excludes); !adopted) {
    return fail(adopted.error());
  }
  return true;
}

Result<bool> merge_peer_rules(sqlite::Connection& conn, const FolderListing& listing,
                              std::string_view now) {
  auto local_updated = setting_or_empty(conn, "local_rules_updated_at");
  if (!local_updated) return fail(local_updated.error());
  auto self = storage::own_device_name(conn);
  if (!self) return fail(self.error());
  PeerRulesChoice choice{std::move(*self), std::string(now), std::move(*local_updated)};
  for (const auto& [key, text] : listing) choice.offer(key, text);
  return choice.adopt_if_newer(conn);
}

Result<std::optional<RulesFile>> build_rules_doc(sqlite::Connection& conn) {
  auto local = load_local_rules(conn);
  if (!local) return fail(local.error());
  std::string hash = rules_hash(local->categories, local->exclude_rules);
  auto published = setting_or_empty(conn, "sync_rules_hash");
  if (!published) return fail(published.error());
  if (*published == hash) return std::optional<RulesFile>();
  auto updated = setting_or_empty(conn, "local_rules_updated_at");
  if (!updated) return fail(updated.error());
  if (updated->empty()) return std::optional<RulesFile>();

  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["schema"] = kRulesDocSchema;
  auto device = storage::own_device_name(conn);
  if (!device) return fail(device.error());
  doc["device"] = *device;
  doc["updated_at"] = *updated;
  doc["categories"] = nlohmann::ordered_json(local->categories);
  doc["exclude_rules"] = nlohmann::ordered_json(local->exclude_rules);
  auto text = util::dump_json_indented(doc);
  if (!text) return fail(text.error());
  return std::optional<RulesFile>(
      RulesFile{fmt::format("{}/{}", *device, kRulesFileName), std::move(*text), std::move(hash)});
}

Result<void> store_sync_rules_hash(sqlite::Connection& conn, std::string_view hash) {
  return storage::set_setting(conn, "sync_rules_hash", hash);
}

}  // namespace km::sync
