// The system message of a report request as typed blocks: the rules no setting changes
// ("lock"), the expansion of the user's report configuration ("config") and the user's further
// instructions ("custom"). The settings screen previews the blocks; a request joins them.
//
// Pure functions over constant tables; callable from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "model/report_config.h"
#include "util/lang.h"

namespace km::reports {

inline constexpr std::string_view kBlockLock = "lock";
inline constexpr std::string_view kBlockConfig = "config";
inline constexpr std::string_view kBlockCustom = "custom";

struct PromptBlock {
  std::string kind;
  std::string text;
  bool operator==(const PromptBlock&) const = default;
};

// Two blocks, or three when the configuration has further instructions. The configuration is
// used as given (not normalised); an empty section list takes the language's default headings.
std::vector<PromptBlock> build_system_prompt_blocks(const model::ReportConfig& config,
                                                    util::Lang lang);

// The texts of the blocks one after the other, nothing between them.
std::string join_prompt_blocks(const std::vector<PromptBlock>& blocks);

// The purpose paragraph; the instruction is used with Purpose::Custom only.
std::string purpose_text(util::Lang lang, model::Purpose purpose,
                         std::string_view purpose_instruction);

// [{"kind": ..., "text": ...}, ...] in block order.
nlohmann::ordered_json prompt_blocks_json(const std::vector<PromptBlock>& blocks);

// What the settings screen shows: the configuration normalised as the settings save would
// store it, in the language of the code (read case-insensitively; anything else is English).
std::vector<PromptBlock> preview_report_system_prompt(const model::ReportConfig& config,
                                                      std::string_view language);

}  // namespace km::reports
