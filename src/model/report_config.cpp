#include "model/report_config.h"

#include "util/json_parse.h"
#include "util/time.h"
#include "util/unicode_text.h"

namespace km::model {
namespace {

constexpr util::FieldSpec kSectionFields[] = {{"title", true}, {"instruction", true}};
constexpr util::RecordShape kSectionShape = {"SectionDef", kSectionFields, 2};

constexpr util::FieldSpec kConfigFields[] = {{"preset", true},
                                             {"purpose", true},
                                             {"purpose_instruction", true},
                                             {"sections", true},
                                             {"custom_instructions", true}};
constexpr util::RecordShape kConfigShape = {"ReportConfig", kConfigFields, 5};

Result<SectionDef> section_from_value(const util::Json& value) {
  SectionDef section;
  auto read = util::read_record(value, kSectionShape, [&](size_t index, const util::Json& member) {
    return index == 0 ? util::store_into(section.title, util::read_string(member))
                      : util::store_into(section.instruction, util::read_string(member));
  });
  if (!read) return fail(read.error());
  return section;
}

//                                               ja, en, zh, ko, fr, it, de, es, pt
constexpr util::LangTexts kFirstTitles = {
    "今日の流れ",     "Today's Overview", "今日概览",
    "오늘의 흐름",    "Aperçu du jour",   "Panoramica del giorno",
    "Tagesübersicht", "Resumen del día",  "Visão geral do dia"};
constexpr util::LangTexts kSecondTitles = {"取り組んだこと",
                                           "What I Worked On",
                                           "工作内容",
                                           "작업한 내용",
                                           "Ce sur quoi j'ai travaillé",
                                           "Su cosa ho lavorato",
                                           "Woran ich gearbeitet habe",
                                           "En qué trabajé",
                                           "No que trabalhei"};
constexpr util::LangTexts kThirdTitles = {"所見",          "Observations",  "观察与见解",
                                          "소견",          "Observations",  "Osservazioni",
                                          "Beobachtungen", "Observaciones", "Observações"};

// Characters that only hide or reorder text: C0 controls but tab and line feed, DEL and the C1
// controls, zero-width and direction marks, line and paragraph separators, embedding controls,
// invisible operators and the byte order mark.
bool removed_from_config_text(char32_t c) {
  return (c <= 0x1F && c != U'\t' && c != U'\n') || (c >= 0x7F && c <= 0x9F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

}  // namespace

Result<ReportConfig> report_config_from_value(const util::Json& value) {
  ReportConfig config;
  auto read = util::read_record(value, kConfigShape, [&](size_t index, const util::Json& member) {
    switch (index) {
      case 0:
        return util::store_into(config.preset, util::read_variant(member, kPresetNames));
      case 1:
        return util::store_into(config.purpose, util::read_variant(member, kPurposeNames));
      case 2:
        return util::store_into(config.purpose_instruction, util::read_string(member));
      case 3:
        return util::store_into(config.sections,
                                util::read_list<SectionDef>(member, section_from_value));
      default:
        return util::store_into(config.custom_instructions, util::read_string(member));
    }
  });
  if (!read) return fail(read.error());
  return config;
}

Result<ReportConfig> report_config_from_json(const nlohmann::json& value) {
  auto ordered = util::to_ordered_json(value);
  if (!ordered) return fail(ordered.error());
  return report_config_from_value(*ordered);
}

Result<ReportConfig> deserialize_report_config(std::string_view text) {
  auto value = util::parse_json_strict(text);
  if (!value) return fail(value.error());
  return report_config_from_value(*value);
}

Result<ReportConfig> parse_report_config(std::string_view text) {
  return deserialize_report_config(text);
}

util::Json report_config_to_value(const ReportConfig& config) {
  util::Json object = util::Json::object();
  object["preset"] = kPresetNames[static_cast<size_t>(config.preset)];
  object["purpose"] = kPurposeNames[static_cast<size_t>(config.purpose)];
  object["purpose_instruction"] = config.purpose_instruction;
  util::Json sections = util::Json::array();
  for (const auto& section : config.sections) {
    util::Json entry = util::Json::object();
    entry["title"] = section.title;
    entry["instruction"] = section.instruction;
    sections.push_back(std::move(entry));
  }
  object["sections"] = std::move(sections);
  object["custom_instructions"] = config.custom_instructions;
  return object;
}

Result<std::string> report_config_to_json(const ReportConfig& config) {
  return util::dump_json(report_config_to_value(config));
}

std::vector<SectionDef> sections_from_titles(const std::vector<std::string>& titles) {
  std::vector<SectionDef> sections;
  sections.reserve(titles.size());
  for (const auto& title : titles) sections.push_back({title, ""});
  return sections;
}

ReportConfig default_report_config() {
  ReportConfig config;
  config.sections = sections_from_titles({"今日の流れ", "取り組んだこと", "所見"});
  return config;
}

std::vector<SectionDef> default_sections(util::Lang lang) {
  return sections_from_titles({std::string(util::text_for(kFirstTitles, lang)),
                               std::string(util::text_for(kSecondTitles, lang)),
                               std::string(util::text_for(kThirdTitles, lang))});
}

std::string normalize_config_text(std::string_view text, size_t limit) {
  std::string cleaned;
  cleaned.reserve(text.size());
  util::for_each_code_point(text, [&](char32_t c, size_t offset, size_t length) {
    if (!removed_from_config_text(c)) cleaned.append(text.substr(offset, length));
  });
  return util::truncate_chars(util::trim_unicode_whitespace(cleaned), limit);
}

ReportConfig clone_report_config(const ReportConfig& config) {
  ReportConfig normalized;
  normalized.preset = config.preset;
  normalized.purpose = config.purpose;
  normalized.purpose_instruction =
      normalize_config_text(config.purpose_instruction, kPurposeInstructionLimit);
  normalized.custom_instructions =
      normalize_config_text(config.custom_instructions, kCustomInstructionsLimit);
  for (const auto& section : config.sections) {
    if (normalized.sections.size() == kMaxSections) break;
    SectionDef kept{normalize_config_text(section.title, kSectionTitleLimit),
                    normalize_config_text(section.instruction, kSectionInstructionLimit)};
    if (kept.title.empty()) continue;
    normalized.sections.push_back(std::move(kept));
  }
  return normalized;
}

}  // namespace km::model
