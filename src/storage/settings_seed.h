// The rows every database has: the seeded defaults and the UI language of the first start.
#pragma once

#include <span>
#include <string_view>

#include "storage/sqlite.h"

namespace km::storage {

struct DefaultSetting {
  std::string_view key;
  std::string_view value;
};

// Where a logical day begins when no "start_of_day" is stored.
inline constexpr std::string_view kDefaultStartOfDay = "04:00";

// The language model named when no "llm_model" is stored.
inline constexpr std::string_view kDefaultLlmModel = "qwen3-vl:2b";

inline constexpr std::string_view kDefaultReportConfig =
    R"({"preset":"standard","purpose":"record","purpose_instruction":"","sections":[{"title":"今日の流れ","instruction":""},{"title":"取り組んだこと","instruction":""},{"title":"所見","instruction":""}],"custom_instructions":""})";

// The 20 defaults, in insertion order.
std::span<const DefaultSetting> default_settings();

// Inserts each default whose key is absent; existing values stay.
Result<void> seed_default_settings(sqlite::Connection& conn);

// Sets "language" once: "ja" for a database seeded before languages existed, else the system's.
Result<void> seed_language(sqlite::Connection& conn);

}  // namespace km::storage
