// The rules document: this device's categories and exclusion rules, published as
// "<device>/rules.json" after they changed, and the merge that adopts another device's newer
// rules. The two lists are merged apart, each by its own last change, so a peer's edit of one
// never undoes a change of the other made elsewhere.
//
// Bookkeeping lives in the settings "local_rules_hash", "local_rules_updated_at",
// "sync_rules_hash", "sync_rules_parts" (the hash and version of each list) and
// "sync_peer_rules" (each peer's last document, list by list). Every function takes the
// caller's locked connection.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/sqlite.h"
#include "sync/folder.h"

namespace km::sync {

inline constexpr std::string_view kRulesDocSchema = "kestrowmark-sync-rules/1";

// The two lists a rules document carries, each merged on its own; named as their settings and
// the document's members.
enum class RulesPart { Categories, ExcludeRules };
inline constexpr std::array<std::string_view, 2> kRulesPartNames = {"categories", "exclude_rules"};

// The last change of one list: when (RFC 3339 UTC, "" for a list never changed since this
// device first synchronised) and on which device. The later change wins; of two in the same
// second the greater device name, so that every device settles on the same list. A change is
// dated after the version it replaces even when this clock is behind that date, so that every
// device compares the same versions and an edit made after taking one wins everywhere.
struct PartVersion {
  std::string updated_at;
  std::string device;
  auto operator<=>(const PartVersion&) const = default;
};

struct RulesDoc {
  std::string schema;
  std::string device;
  std::string updated_at;  // the later of the two versions
  nlohmann::json categories;
  nlohmann::json exclude_rules;
  // The member "parts": {"categories": {"updated_at", "device"}, "exclude_rules": {...}}. None
  // in a document of an older version, or one that does not read: a list of it then counts as
  // changed at updated_at on its device when it differs from that device's previous document
  // (or no previous one is known).
  std::optional<std::array<PartVersion, 2>> parts;
};

// This device's bookkeeping of one list: the hash of the value last seen and its version.
struct LocalPart {
  std::string hash;  // "" until a pass first sees the list
  PartVersion version;
  bool operator==(const LocalPart&) const = default;
};
using LocalParts = std::array<LocalPart, 2>;

// "sync_rules_parts"; when absent or unreadable (a database from before the lists were merged
// apart), both lists with no hash and the version ("local_rules_updated_at", self).
Result<LocalParts> load_local_parts(sqlite::Connection& conn, std::string_view self);

struct LocalRules {
  nlohmann::json categories;
  nlohmann::json exclude_rules;
};

// A rules document to publish, and the hash of the rules it carries.
struct RulesFile {
  std::string relative_path;
  std::string text;
  std::string hash;
};

// The stored values as JSON; absent or unparsable keys read as the empty list.
Result<LocalRules> load_local_rules(sqlite::Connection& conn);

// FNV-1a (32 bits) of the two values' compact, key-sorted JSON, as 8 lower-case hex digits.
std::string rules_hash(const nlohmann::json& categories, const nlohmann::json& exclude_rules);
// The same of one list alone.
std::string rules_part_hash(const nlohmann::json& value);

// The version a change made here at now gets, replacing the list's version before: now, but
// one second after the version it replaces when that one is not before now.
PartVersion change_version(const PartVersion& replaced, std::string_view now,
                           std::string_view self);

// Notes a local change: a list whose hash changed gets its change_version, and
// "local_rules_updated_at" the later of the two versions.
Result<void> refresh_local_rules_hash(sqlite::Connection& conn, std::string_view now);

// The peer rules documents offered one at a time, and for each list the newest acceptable one
// among them: found in its own device's folder, with a value the settings readers accept and
// regex patterns that compile. A version dated after now (the writer's clock is ahead) is taken
// all the same. Offers are logged as the merge logs them; no lock is needed for them.
class PeerRulesChoice {
 public:
  // self: this device's name, whose own folder speaks for no peer.
  PeerRulesChoice(std::string self, std::string now);
  // key = "<folder>/<file>"; anything but another device's rules document is passed over.
  void offer(std::string_view key, std::string_view text);
  // Writes each list whose chosen version is newer than the local one (see merge_peer_rules);
  // returns whether it wrote any list or its version.
  Result<bool> adopt_if_newer(sqlite::Connection& conn);

 private:
  struct Offer {
    std::string device;  // the folder's
    std::string updated_at;
    std::optional<std::array<PartVersion, 2>> parts;
    std::array<nlohmann::json, 2> values;
  };
  std::string now_;
  std::string self_;
  std::vector<Offer> offers_;
};

// For each list apart, adopts the newest acceptable peer version that is newer than the local
// one; the list, its bookkeeping and the combined hashes are written in one transaction. A
// local change not yet published stays to be published. Exclusion rules set here before this
// device first synchronised are kept: the peers' newest list is taken with them added, and the
// whole is published. Returns whether anything was written.
Result<bool> merge_peer_rules(sqlite::Connection& conn, const FolderListing& listing,
                              std::string_view now);

// Taking this device's rules back from the folder: every exclusion rule that the database held
// (held_before, the stored list's text before the folder's lists were adopted) or that its list
// in the folder holds is kept, except a rule of the folder's removed here after that list last
// changed (see model/exclude_rule_removals.h); nothing is taken out. Returns whether the list
// changed; the next pass notes and publishes it as a change made here.
Result<bool> keep_every_exclusion_rule(sqlite::Connection& conn, const RulesDoc& folder_doc,
                                       std::string_view held_before);

// This device's document when its rules differ from the ones last published or adopted.
Result<std::optional<RulesFile>> build_rules_doc(sqlite::Connection& conn);

// Records the hash of the document that was written.
Result<void> store_sync_rules_hash(sqlite::Connection& conn, std::string_view hash);

Result<RulesDoc> parse_rules_doc(std::string_view text);

// The value (as JSON text, "null" when missing) of the first object with "match_type" "regex"
// whose value is missing, longer than 512 bytes or does not compile; none when every pattern is
// acceptable. For category rules (bounded) a pattern the views refuse as too costly
// (model::build_bounded_rule_regex) is acceptable: it is kept, left out of matching and shown
// as refused in the editor, and is not built whole only to be tested.
std::optional<std::string> refused_rule_pattern(const nlohmann::json& value, bool bounded);

// "YYYY-MM-DDTHH:MM:SSZ" naming a real instant, the only form devices exchange.
bool is_canonical_rfc3339(std::string_view text);

}  // namespace km::sync
