#include "sync/rules_doc.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "model/categories.h"
#include "model/exclude_rule_removals.h"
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

constexpr std::array<util::FieldSpec, 6> kFields = {{{"schema", true},
                                                     {"device", true},
                                                     {"updated_at", true},
                                                     {"categories", true},
                                                     {"exclude_rules", true},
                                                     {"parts", false}}};
constexpr std::string_view kPartsKey = "sync_rules_parts";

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

// The list as the settings would store it, or why the settings readers or the pattern check
// refuse it.
Result<std::string> adoptable_text(RulesPart part, const nlohmann::json& value) {
  const bool categories = part == RulesPart::Categories;
  if (auto refused = refused_rule_pattern(value, categories)) {
    return fail_other(fmt::format("invalid or oversized regex pattern {}", *refused));
  }
  auto text = util::dump_json(value);
  if (!text) return fail(text.error());
  if (categories) {
    if (auto read = model::parse_categories(*text); !read) return fail(read.error());
  } else {
    if (auto read = model::parse_exclude_rules(*text); !read) return fail(read.error());
  }
  return text;
}

// A version as a document or the bookkeeping holds it: "" or a canonical time, and a device.
std::optional<PartVersion> read_version(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto at = value.find("updated_at");
  auto device = value.find("device");
  if (at == value.end() || !at->is_string() || device == value.end() || !device->is_string()) {
    return std::nullopt;
  }
  PartVersion version{at->get<std::string>(), device->get<std::string>()};
  if (!version.updated_at.empty() && !is_canonical_rfc3339(version.updated_at)) {
    return std::nullopt;
  }
  return version;
}

nlohmann::json version_value(const PartVersion& version) {
  return {{"device", version.device}, {"updated_at", version.updated_at}};
}

std::optional<std::array<PartVersion, 2>> read_parts(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  std::array<PartVersion, 2> parts;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto member = value.find(std::string(kRulesPartNames[i]));
    if (member == value.end()) return std::nullopt;
    auto version = read_version(*member);
    if (!version) return std::nullopt;
    parts[i] = std::move(*version);
  }
  return parts;
}

const std::string& later_time(const LocalParts& parts) {
  return std::max(parts[0].version.updated_at, parts[1].version.updated_at);
}

// The bookkeeping of both lists and the combined settings that follow from it.
Result<void> store_local_parts(sqlite::Connection& conn, const LocalParts& parts) {
  nlohmann::json value = nlohmann::json::object();
  for (size_t i = 0; i < parts.size(); ++i) {
    nlohmann::json part = version_value(parts[i].version);
    part["hash"] = parts[i].hash;
    value[std::string(kRulesPartNames[i])] = std::move(part);
  }
  auto text = util::dump_json(value);
  if (!text) return fail(text.error());
  if (auto r = storage::set_setting(conn, kPartsKey, *text); !r) return r;
  if (const std::string& later = later_time(parts); !later.empty()) {
    return storage::set_setting(conn, "local_rules_updated_at", later);
  }
  return {};
}

constexpr std::string_view kPeerListsKey = "sync_peer_rules";

// "sync_peer_rules": {device: {list name: {"hash", "updated_at", "device"}}}, what each peer's
// last document held; an object whatever is stored.
Result<nlohmann::json> load_peer_lists(sqlite::Connection& conn) {
  auto stored = storage::get_setting(conn, kPeerListsKey);
  if (!stored) return fail(stored.error());
  if (!*stored) return nlohmann::json::object();
  auto value = nlohmann::json::parse(**stored, nullptr, /*allow_exceptions=*/false);
  return value.is_object() ? value : nlohmann::json::object();
}

Result<void> store_peer_lists(sqlite::Connection& conn, const nlohmann::json& peers) {
  auto text = util::dump_json(peers);
  if (!text) return fail(text.error());
  return storage::set_setting(conn, kPeerListsKey, *text);
}

// A list of a document without versions of its own: the version it had in its device's
// previous document while it is the same list, else changed at the document's time. A document
// of an older version dates both lists by its last change, which may have been to one only.
PartVersion unchanged_or_new(const nlohmann::json& peers, const std::string& device,
                             const std::string& updated_at, size_t part,
                             const nlohmann::json& value) {
  const PartVersion changed{updated_at, device};
  auto known = peers.find(device);
  if (known == peers.end() || !known->is_object()) return changed;
  auto last = known->find(std::string(kRulesPartNames[part]));
  if (last == known->end() || !last->is_object()) return changed;
  auto hash = last->find("hash");
  if (hash == last->end() || *hash != rules_part_hash(value)) return changed;
  auto version = read_version(*last);
  return version ? *version : changed;
}

void remember_peer_list(nlohmann::json& peers, const std::string& device, size_t part,
                        const nlohmann::json& value, const PartVersion& version) {
  nlohmann::json last = version_value(version);
  last["hash"] = rules_part_hash(value);
  if (!peers[device].is_object()) peers[device] = nlohmann::json::object();
  peers[device][std::string(kRulesPartNames[part])] = std::move(last);
}

bool has_exclude_rules(const nlohmann::json& value) {
  auto text = util::dump_json(value);
  if (!text) return false;
  auto rules = model::parse_exclude_rules(*text);
  return rules && !rules->empty();
}

// The exclusion rules set here before this device's first pass, kept: the peer's list (when
// there is one) with those of them it lacks added, dated after it, as this device's change.
// None when the peer's list holds them all already (it is then adopted as it is).
std::optional<std::pair<std::string, PartVersion>> keep_own_exclude_rules(
    const nlohmann::json& own, const nlohmann::json* peer, const std::string& peer_device,
    const PartVersion& peer_version, const std::string& now, const std::string& self) {
  auto own_text = util::dump_json(own);
  if (!own_text) return std::nullopt;
  auto own_rules = model::parse_exclude_rules(*own_text);
  if (!own_rules) return std::nullopt;
  nlohmann::json merged = peer ? *peer : nlohmann::json::array();
  std::vector<model::ExcludeRule> present;
  if (peer) {
    auto peer_text = util::dump_json(*peer);
    if (!peer_text) return std::nullopt;
    auto peer_rules = model::parse_exclude_rules(*peer_text);
    if (!peer_rules) return std::nullopt;
    present = std::move(*peer_rules);
  }
  size_t added = 0;
  for (size_t i = 0; i < own_rules->size(); ++i) {
    if (std::ranges::find(present, (*own_rules)[i]) != present.end()) continue;
    present.push_back((*own_rules)[i]);
    merged.push_back(own[i]);
    ++added;
  }
  if (peer && added == 0) return std::nullopt;
  auto text = adoptable_text(RulesPart::ExcludeRules, merged);
  if (!text) {
    log::warn(kRulesLogTarget, fmt::format("sync: the exclusion rules of this device cannot be "
                                           "joined with those of {} ({})",
                                           peer_device, app_error_message(text.error())));
    return std::nullopt;
  }
  if (peer) {
    log::warn(kRulesLogTarget,
              fmt::format("sync rules: kept {} exclusion rules set on this device before it first "
                          "synchronised, added to those of {}",
                          added, peer_device));
  }
  return std::pair{std::move(*text), change_version(peer_version, now, self)};
}

}  // namespace

Result<LocalParts> load_local_parts(sqlite::Connection& conn, std::string_view self) {
  auto stored = storage::get_setting(conn, kPartsKey);
  if (!stored) return fail(stored.error());
  if (*stored) {
    auto value = nlohmann::json::parse(**stored, nullptr, /*allow_exceptions=*/false);
    if (auto versions = read_parts(value)) {
      LocalParts parts;
      bool read = true;
      for (size_t i = 0; i < parts.size() && read; ++i) {
        const auto& hash = value[std::string(kRulesPartNames[i])]["hash"];
        read = hash.is_string();
        if (read) parts[i] = {hash.get<std::string>(), std::move((*versions)[i])};
      }
      if (read) return parts;
    }
  }
  auto updated = setting_or_empty(conn, "local_rules_updated_at");
  if (!updated) return fail(updated.error());
  const LocalPart unknown{"", {*updated, std::string(self)}};
  return LocalParts{unknown, unknown};
}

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

namespace {

uint32_t fnv1a(uint32_t hash, std::string_view text) {
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return hash;
}

std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

constexpr uint32_t kFnvStart = 2166136261u;

}  // namespace

std::string rules_hash(const nlohmann::json& categories, const nlohmann::json& exclude_rules) {
  return fmt::format("{:08x}",
                     fnv1a(fnv1a(kFnvStart, compact(categories)), compact(exclude_rules)));
}

std::string rules_part_hash(const nlohmann::json& value) {
  return fmt::format("{:08x}", fnv1a(kFnvStart, compact(value)));
}

PartVersion change_version(const PartVersion& replaced, std::string_view now,
                           std::string_view self) {
  PartVersion version{std::string(now), std::string(self)};
  if (replaced.updated_at.empty() || replaced.updated_at < now) return version;
  auto secs = util::parse_rfc3339_secs(replaced.updated_at);
  if (secs) version.updated_at = util::rfc3339_from_secs(*secs + 1);
  return version;
}

Result<void> refresh_local_rules_hash(sqlite::Connection& conn, std::string_view now) {
  auto local = load_local_rules(conn);
  if (!local) return fail(local.error());
  const std::string hash = rules_hash(local->categories, local->exclude_rules);
  auto stored = storage::get_setting(conn, "local_rules_hash");
  if (!stored) return fail(stored.error());
  auto self = storage::own_device_name(conn);
  if (!self) return fail(self.error());
  auto parts = load_local_parts(conn, *self);
  if (!parts) return fail(parts.error());
  // Before the lists were kept apart only the pair's hash was: a change of it since the last
  // pass is a change of both.
  const bool pair_changed = *stored && **stored != hash;
  const LocalParts before = *parts;
  const std::array<const nlohmann::json*, 2> values = {&local->categories, &local->exclude_rules};
  for (size_t i = 0; i < parts->size(); ++i) {
    LocalPart& part = (*parts)[i];
    const std::string part_hash = rules_part_hash(*values[i]);
    const bool changed = part.hash.empty() ? pair_changed : part.hash != part_hash;
    part.hash = part_hash;
    if (changed) part.version = change_version(part.version, now, *self);
  }
  if (*parts != before) {
    if (auto r = store_local_parts(conn, *parts); !r) return r;
  }
  if (*stored && **stored == hash) return {};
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
                                 case 4:
                                   doc.exclude_rules = to_sorted_json(v);
                                   return {};
                                 default:
                                   // Unreadable, it leaves the document as an older
                                   // version would have written it.
                                   doc.parts = read_parts(to_sorted_json(v));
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
      if (text.size() > kMaxPatternBytes) return shown();
      if (bounded) {
        auto regex = model::build_bounded_rule_regex(model::MatchType::Regex, text, !sensitive);
        if (!regex && !model::is_costly_rule_error(regex.error())) return shown();
      } else if (!model::build_rule_regex(model::MatchType::Regex, text, !sensitive)) {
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

PeerRulesChoice::PeerRulesChoice(std::string self, std::string now)
    : now_(std::move(now)), self_(std::move(self)) {}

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
  offers_.push_back({std::move(doc->device),
                     std::move(doc->updated_at),
                     std::move(doc->parts),
                     {std::move(doc->categories), std::move(doc->exclude_rules)}});
}

Result<bool> PeerRulesChoice::adopt_if_newer(sqlite::Connection& conn) {
  auto parts = load_local_parts(conn, self_);
  if (!parts) return fail(parts.error());
  auto peers = load_peer_lists(conn);
  if (!peers) return fail(peers.error());
  const nlohmann::json peers_before = *peers;
  auto local = load_local_rules(conn);
  if (!local) return fail(local.error());

  struct Candidate {
    const Offer* offer;
    PartVersion version;
  };
  std::array<std::vector<Candidate>, 2> candidates;
  for (const Offer& offer : offers_) {
    for (size_t i = 0; i < candidates.size(); ++i) {
      const PartVersion version =
          offer.parts
              ? (*offer.parts)[i]
              : unchanged_or_new(*peers, offer.device, offer.updated_at, i, offer.values[i]);
      remember_peer_list(*peers, offer.device, i, offer.values[i], version);
      candidates[i].push_back({&offer, version});
    }
  }

  // Newest first; of equal versions the earlier offer.
  std::array<std::optional<std::pair<std::string, PartVersion>>, 2> chosen;
  std::array<const Offer*, 2> source = {nullptr, nullptr};
  bool publish_own = false;
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto& list = candidates[i];
    std::stable_sort(list.begin(), list.end(),
                     [](const Candidate& a, const Candidate& b) { return a.version > b.version; });
    // Exclusion rules set here before the first pass carry no version: as they stand they would
    // lose to any peer's list, even one the peer never changed, and never be published.
    const bool own_first_list = static_cast<RulesPart>(i) == RulesPart::ExcludeRules &&
                                (*parts)[i].version.updated_at.empty() &&
                                has_exclude_rules(local->exclude_rules);
    const Candidate* best = nullptr;
    for (const auto& candidate : list) {
      if (!own_first_list && candidate.version <= (*parts)[i].version) break;
      auto text = adoptable_text(static_cast<RulesPart>(i), candidate.offer->values[i]);
      if (!text) {
        log::warn(
            kRulesLogTarget,
            fmt::format("sync: rejecting the {} of the rules doc from {} ({})", kRulesPartNames[i],
                        candidate.offer->device, app_error_message(text.error())));
        continue;
      }
      chosen[i] = {std::move(*text), candidate.version};
      source[i] = candidate.offer;
      best = &candidate;
      break;
    }
    if (own_first_list) {
      auto kept =
          keep_own_exclude_rules(local->exclude_rules, best ? &best->offer->values[i] : nullptr,
                                 best ? best->offer->device : std::string(),
                                 best ? best->version : PartVersion{}, now_, self_);
      if (kept) {
        chosen[i] = std::move(*kept);
        source[i] = nullptr;
        publish_own = true;
      } else if (best && best->version <= (*parts)[i].version) {
        chosen[i].reset();  // holds them all already, and is no newer
        source[i] = nullptr;
      }
    }
    if (chosen[i] && chosen[i]->second.device != self_ && chosen[i]->second.updated_at > now_) {
      log::warn(kRulesLogTarget,
                fmt::format("sync rules: taking the {} of device={} dated ahead of this clock "
                            "updated_at={} now={}",
                            kRulesPartNames[i], chosen[i]->second.device,
                            chosen[i]->second.updated_at, now_));
    }
  }
  if (!chosen[0] && !chosen[1]) {
    if (*peers == peers_before) return false;
    auto stored = store_peer_lists(conn, *peers);
    if (!stored) return fail(stored.error());
    return false;
  }
  auto written = sqlite::in_transaction(conn, [&]() -> Result<void> {
    auto published = setting_or_empty(conn, "sync_rules_hash");
    if (!published) return fail(published.error());
    auto seen = setting_or_empty(conn, "local_rules_hash");
    if (!seen) return fail(seen.error());
    // What build_rules_doc would have published before this adoption.
    const bool pending = *published != *seen && !later_time(*parts).empty();
    for (size_t i = 0; i < chosen.size(); ++i) {
      if (!chosen[i]) continue;
      if (static_cast<RulesPart>(i) == RulesPart::ExcludeRules) {
        // A rule the adopted list lacks was removed where it was changed, when it was.
        auto before = util::dump_json(local->exclude_rules);
        if (!before) return fail(before.error());
        if (auto r = model::note_exclude_rule_removals(conn, *before, chosen[i]->first,
                                                       chosen[i]->second.updated_at);
            !r) {
          return r;
        }
      }
      if (auto r = storage::set_setting(conn, kRulesPartNames[i], chosen[i]->first); !r) return r;
    }
    auto adopted = load_local_rules(conn);
    if (!adopted) return fail(adopted.error());
    const std::array<const nlohmann::json*, 2> values = {&adopted->categories,
                                                         &adopted->exclude_rules};
    // A device of an older version takes documents whole, and only one dated after its own last
    // change: the list kept here that it lacks goes to it in a document dated after its one.
    std::string older_peer_after;
    for (size_t i = 0; i < chosen.size(); ++i) {
      const Offer* from = source[i];
      if (!from || from->parts) continue;
      const size_t other = 1 - i;
      if (rules_part_hash(*values[other]) == rules_part_hash(from->values[other])) continue;
      older_peer_after =
          std::max(older_peer_after,
                   change_version({from->updated_at, from->device}, now_, self_).updated_at);
      publish_own = true;
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
      if (!chosen[i]) continue;
      (*parts)[i] = {rules_part_hash(*values[i]), std::move(chosen[i]->second)};
    }
    if (auto r = store_local_parts(conn, *parts); !r) return r;
    if (older_peer_after > later_time(*parts)) {
      if (auto r = storage::set_setting(conn, "local_rules_updated_at", older_peer_after); !r) {
        return r;
      }
    }
    if (*peers != peers_before) {
      if (auto r = store_peer_lists(conn, *peers); !r) return r;
    }
    const std::string hash = rules_hash(adopted->categories, adopted->exclude_rules);
    // Adopted rules are not published again, but a local change still waiting to be published
    // (the other list, changed since the last pass, rules kept from before the first pass, or a
    // list an older peer lacks) is, together with them.
    if (!pending && !publish_own) {
      if (auto r = storage::set_setting(conn, "sync_rules_hash", hash); !r) return r;
    }
    return storage::set_setting(conn, "local_rules_hash", hash);
  });
  if (!written) return fail(written.error());
  return true;
}

Result<bool> merge_peer_rules(sqlite::Connection& conn, const FolderListing& listing,
                              std::string_view now) {
  auto self = storage::own_device_name(conn);
  if (!self) return fail(self.error());
  PeerRulesChoice choice{std::move(*self), std::string(now)};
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
  // Read by this version to merge the two lists apart; older ones pass over it.
  auto parts = load_local_parts(conn, *device);
  if (!parts) return fail(parts.error());
  nlohmann::json versions = nlohmann::json::object();
  for (size_t i = 0; i < parts->size(); ++i) {
    versions[std::string(kRulesPartNames[i])] = version_value((*parts)[i].version);
  }
  doc["parts"] = nlohmann::ordered_json(versions);
  auto text = util::dump_json_indented(doc);
  if (!text) return fail(text.error());
  return std::optional<RulesFile>(
      RulesFile{fmt::format("{}/{}", *device, kRulesFileName), std::move(*text), std::move(hash)});
}

Result<bool> keep_every_exclusion_rule(sqlite::Connection& conn, const RulesDoc& folder_doc,
                                       std::string_view held_before) {
  const std::string& version =
      folder_doc.parts
          ? (*folder_doc.parts)[static_cast<size_t>(RulesPart::ExcludeRules)].updated_at
          : folder_doc.updated_at;
  auto folder_text = util::dump_json(folder_doc.exclude_rules);
  if (!folder_text) return fail(folder_text.error());
  auto folder_rules = model::parse_exclude_rules(*folder_text);
  if (!folder_rules) {
    log::warn(kRulesLogTarget, fmt::format("sync: this device's exclusion rules in the folder do "
                                           "not read: {}",
                                           app_error_message(folder_rules.error())));
    return false;
  }
  auto stored = storage::get_setting(conn, "exclude_rules");
  if (!stored) return fail(stored.error());
  auto kept = model::parse_exclude_rules(stored->value_or("[]"));
  // The settings readers refuse what does not read: nothing is joined to it.
  if (!kept) return false;
  auto removals = model::read_exclude_rule_removals(conn);
  if (!removals) return fail(removals.error());
  size_t added = 0;
  const auto keep = [&](const model::ExcludeRule& rule) {
    if (std::ranges::find(*kept, rule) != kept->end()) return;
    if (!model::validate_exclude_rules({rule})) return;
    kept->push_back(rule);
    ++added;
  };
  // What the database held stays: the list it may have taken from the folder just now lacks
  // the rules set here.
  for (const auto& rule :
       model::parse_exclude_rules(held_before).value_or(std::vector<model::ExcludeRule>())) {
    keep(rule);
  }
  for (const model::ExcludeRule& rule : *folder_rules) {
    const bool removed_since = std::ranges::any_of(*removals, [&](const auto& removal) {
      return removal.rule == rule && removal.at > version;
    });
    if (!removed_since) keep(rule);
  }
  if (added == 0) return false;
  auto text = model::exclude_rules_to_json(*kept);
  if (!text) return fail(text.error());
  if (auto r = storage::set_setting(conn, "exclude_rules", *text); !r) return fail(r.error());
  log::warn(kRulesLogTarget,
            fmt::format("sync rules: kept {} exclusion rules of this device's list in the folder "
                        "beside those of the database",
                        added));
  return true;
}

Result<void> store_sync_rules_hash(sqlite::Connection& conn, std::string_view hash) {
  return storage::set_setting(conn, "sync_rules_hash", hash);
}

}  // namespace km::sync
