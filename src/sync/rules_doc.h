// The rules document: this device's categories and exclusion rules, published as
// "<device>/rules.json" after they changed, and the merge that adopts the newest valid rules of
// another device when they are newer than this device's own.
//
// Bookkeeping lives in the settings "local_rules_hash", "local_rules_updated_at" and
// "sync_rules_hash". Every function takes the caller's locked connection.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "storage/sqlite.h"
#include "sync/folder.h"

namespace km::sync {

inline constexpr std::string_view kRulesDocSchema = "kestrowmark-sync-rules/1";

struct RulesDoc {
  std::string schema;
  std::string device;
  std::string updated_at;
  nlohmann::json categories;
  nlohmann::json exclude_rules;
};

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

// Notes a local change: a new hash moves "local_rules_updated_at" to now.
Result<void> refresh_local_rules_hash(sqlite::Connection& conn, std::string_view now);

// The newest acceptable rules document of another device among those offered one at a time
// (only that one is kept): newer than floor, not dated after now, found in its own device's
// folder, with values the settings readers accept and regex patterns that compile. Offers are
// logged as the merge logs them; no lock is needed for them.
class PeerRulesChoice {
 public:
  // self: this device's name, whose own folder speaks for no peer.
  PeerRulesChoice(std::string self, std::string now, std::string floor);
  // key = "<folder>/<file>"; anything but another device's rules document is passed over.
  void offer(std::string_view key, std::string_view text);
  // Writes the chosen rules when they are newer than the local ones (see merge_peer_rules);
  // returns whether it did.
  Result<bool> adopt_if_newer(sqlite::Connection& conn);

 private:
  struct Candidate {
    RulesDoc doc;
    std::string categories;
    std::string excludes;
  };
  std::string now_;
  std::string floor_;
  std::string self_;
  std::optional<Candidate> best_;
};

// Adopts the newest peer document that is newer than the local rules, not dated after now,
// found in its own device's folder, and whose values the settings readers accept and whose
// regex patterns compile; the five settings are written in one transaction. Returns whether
// rules were adopted.
Result<bool> merge_peer_rules(sqlite::Connection& conn, const FolderListing& listing,
                              std::string_view now);

// This device's document when its rules differ from the ones last published or adopted.
Result<std::optional<RulesFile>> build_rules_doc(sqlite::Connection& conn);

// Records the hash of the document that was written.
Result<void> store_sync_rules_hash(sqlite::Connection& conn, std::string_view hash);

Result<RulesDoc> parse_rules_doc(std::string_view text);

// The value (as JSON text, "null" when missing) of the first object with "match_type" "regex"
// whose value is missing, longer than 512 bytes or does not compile, or, for category rules
// (bounded), compiles out of proportion to its text (model::build_bounded_rule_regex, the
// views' own bound); none when every pattern is acceptable.
std::optional<std::string> refused_rule_pattern(const nlohmann::json& value, bool bounded);

// "YYYY-MM-DDTHH:MM:SSZ" naming a real instant, the only form devices exchange.
bool is_canonical_rfc3339(std::string_view text);

}  // namespace km::sync
