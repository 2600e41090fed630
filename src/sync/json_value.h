// Free-form JSON values inside sync records: converting the strict reader's ordered values to
// the sorted form every writer uses.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace km::sync {

// The same value with every object's members in ascending key order. The strict reader limits
// nesting, so the recursion is bounded.
nlohmann::json to_sorted_json(const nlohmann::ordered_json& value);

}  // namespace km::sync
