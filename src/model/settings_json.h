// The JSON forms of the settings record and of the patch that changes it.
//
// Settings leaves the back end as one compact object with all 23 members in field order. A
// patch is read from an object (members by exact name, others and recording_enabled skipped,
// null meaning absent) or from an array of exactly 22 values in patch order.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "model/settings.h"
#include "util/json_reader.h"

namespace km::model {

util::Json settings_to_value(const Settings& settings);
Result<std::string> settings_to_json(const Settings& settings);

// settings_to_json of load_shared_settings, kept in the read cache beside the record: while the
// table is unchanged the page's reads of the whole record cost neither a copy nor an encoding.
// The same failures as either (Serialization for a record that cannot be written as JSON). The
// caller holds the Db lock.
Result<std::shared_ptr<const std::string>> load_settings_json(sqlite::Connection& conn);

// The first member that does not fit refuses the whole patch with the reader's message.
Result<SettingsPatch> settings_patch_from_value(const util::Json& value);
// The same, for the argument value of update_settings as the dispatcher holds it.
Result<SettingsPatch> deserialize_settings_patch(const nlohmann::json& value);
// From a text, refusing a member given twice anywhere in it.
Result<SettingsPatch> parse_settings_patch(std::string_view text);

}  // namespace km::model
