// The report configuration: how long the daily report is, whom it is for, its headings and any
// further instructions; stored as JSON under "report_config".
//
// Pure functions of their arguments; callable from any thread.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/app_error.h"
#include "util/json_reader.h"
#include "util/lang.h"

namespace km::model {

enum class Preset { Concise, Standard, Detailed };
enum class Purpose { Record, Report, Custom };

inline constexpr std::array<std::string_view, 3> kPresetNames = {"concise", "standard", "detailed"};
inline constexpr std::array<std::string_view, 3> kPurposeNames = {"record", "report", "custom"};

struct SectionDef {
  std::string title;
  // What goes under the heading; empty for nothing in particular.
  std::string instruction;

  bool operator==(const SectionDef&) const = default;
};

struct ReportConfig {
  Preset preset = Preset::Standard;
  Purpose purpose = Purpose::Record;
  // The wanted style, used with Purpose::Custom only.
  std::string purpose_instruction;
  std::vector<SectionDef> sections;
  std::string custom_instructions;

  bool operator==(const ReportConfig&) const = default;
};

// Every member required, a member given twice refused, other members skipped; also the
// positional forms (five values; a section as [title, instruction]).
Result<ReportConfig> report_config_from_value(const util::Json& value);
// The same, for an argument value as the dispatcher holds it (a command's config argument).
Result<ReportConfig> report_config_from_json(const nlohmann::json& value);
// The whole text must be the one value; nothing but white space may follow it.
Result<ReportConfig> deserialize_report_config(std::string_view text);
Result<ReportConfig> parse_report_config(std::string_view text);

util::Json report_config_to_value(const ReportConfig& config);
// Compact, members in declaration order.
Result<std::string> report_config_to_json(const ReportConfig& config);

// Sections with the titles, in order, and empty instructions.
std::vector<SectionDef> sections_from_titles(const std::vector<std::string>& titles);

// Standard, for the user's own record, the three Japanese headings whatever the UI language.
ReportConfig default_report_config();

// The three headings of a language, for a configuration without any.
std::vector<SectionDef> default_sections(util::Lang lang);

inline constexpr size_t kPurposeInstructionLimit = 200;
inline constexpr size_t kCustomInstructionsLimit = 1000;
inline constexpr size_t kSectionTitleLimit = 40;
inline constexpr size_t kSectionInstructionLimit = 200;
inline constexpr size_t kMaxSections = 8;

// Removes invisible and control characters (tab and line feed stay), trims Unicode white space
// at both ends, keeps the first limit characters.
std::string normalize_config_text(std::string_view text, size_t limit);

// The configuration as it is stored: every text normalised and cut to its limit, sections
// without a title dropped, at most the first eight kept.
ReportConfig clone_report_config(const ReportConfig& config);

}  // namespace km::model
