// The exclusion rules removed on this device, kept as what happened: which rule, and when. A
// take-back of this device's rules from the sync folder keeps every exclusion rule the folder's
// list or the database holds, except one removed here after the folder's list was last changed
// (a rule dropped by a recovery would let the windows it hides be recorded and photographed).
//
// Kept in the setting "exclude_rule_removals" as a JSON array of {"rule": the rule's value, "at":
// RFC 3339}. The caller holds the Db lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/exclude_rules.h"
#include "storage/sqlite.h"

namespace km::model {

inline constexpr std::string_view kExcludeRuleRemovalsKey = "exclude_rule_removals";

struct ExcludeRuleRemoval {
  ExcludeRule rule;
  std::string at;  // RFC 3339 UTC
  bool operator==(const ExcludeRuleRemoval&) const = default;
};

// The kept removals; a value that does not read (or an entry) counts as none.
Result<std::vector<ExcludeRuleRemoval>> read_exclude_rule_removals(sqlite::Connection& conn);

// Keeps, dated at, each rule of `before` that `after` lacks; a rule removed again replaces its
// earlier removal.
Result<void> note_exclude_rule_removals(sqlite::Connection& conn,
                                        const std::vector<ExcludeRule>& before,
                                        const std::vector<ExcludeRule>& after, std::string_view at);

// The same of two stored texts of the list; a text that does not read holds no rules.
Result<void> note_exclude_rule_removals(sqlite::Connection& conn, std::string_view before,
                                        std::string_view after, std::string_view at);

}  // namespace km::model
