#include "reports/generation_plan.h"

#include "reports/system_prompt.h"

namespace km::reports {

GenerationPlan make_generation_plan(const views::DayView& data, const ReportRunSettings& settings,
                                    util::Lang lang) {
  GenerationPlan plan;
  plan.system_prompt = join_prompt_blocks(build_system_prompt_blocks(settings.report_config, lang));
  plan.data = &data;
  plan.settings = &settings;
  plan.lang = lang;
  return plan;
}

std::vector<PromptMessage> current_report_prompt(const GenerationPlan& plan) {
  return {{"system", plan.system_prompt},
          {"user", render_report_prompt(*plan.data, plan.lang, (*plan.ladder)[plan.level])}};
}

std::optional<std::vector<PromptMessage>> shrink_report_prompt(GenerationPlan& plan) {
  if (plan.level >= plan.ladder->size()) return std::nullopt;
  ++plan.level;
  if (plan.level >= plan.ladder->size()) return std::nullopt;
  return current_report_prompt(plan);
}

}  // namespace km::reports
