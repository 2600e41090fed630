#include "reports/frames.h"

#include <algorithm>
#include <string_view>

namespace km::reports {
namespace {

const util::LangTexts kAppLabel = {"前面アプリ:",
                                   "Foreground app:",
                                   "前台应用:",
                                   "전면 앱:",
                                   "Application au premier plan :",
                                   "App in primo piano:",
                                   "Vordergrund-App:",
                                   "Aplicación en primer plano:",
                                   "Aplicativo em primeiro plano:"};

const util::LangTexts kTitleLabel = {
    "タイトル:", "Title:", "标题:", "제목:", "Titre :", "Titolo:", "Titel:", "Título:", "Título:"};

const util::LangTexts kInstruction = {
    "この画面で何の作業をしていたかを、客観的に1〜2文の日本語で簡潔に要約してください。推測しすぎず"
    "、"
    "画面から読み取れる作業内容だけを述べてください。個人情報は書かないでください。",
    "Summarize objectively in 1-2 sentences what work was happening on this screen. Do not "
    "over-speculate; describe only what is readable from the screen. Do not write personal "
    "information.",
    "请客观地用1-"
    "2句中文简洁概括此屏幕上正在进行的工作内容。不要过度推测，仅描述屏幕上可读取的作业内容"
    "。请勿写入个人信息。",
    "이 화면에서 어떤 작업을 하고 있었는지 객관적으로 1-2문장의 한국어로 간결하게 요약해 주세요. "
    "지나친 추측은 하지 말고 화면에서 읽을 수 있는 작업 내용만 서술해 주세요. 개인 정보는 작성하지 "
    "마세요.",
    "Résumez objectivement en 1 à 2 phrases le travail qui se déroulait sur cet écran. Ne "
    "sur-spéculez pas ; décrivez uniquement ce qui est lisible à l'écran. N'écrivez pas "
    "d'informations personnelles.",
    "Riassumi obiettivamente in 1-2 frasi il lavoro che stava avvenendo su questa schermata. Non "
    "speculare eccessivamente; descrivi solo ciò che è leggibile dallo schermo. Non scrivere "
    "informazioni personali.",
    "Fassen Sie objektiv in 1-2 Sätzen zusammen, welche Arbeit auf diesem Bildschirm stattfand. "
    "Spekulieren Sie nicht zu viel; beschreiben Sie nur das, was vom Bildschirm ablesbar ist. "
    "Schreiben Sie keine persönlichen Informationen.",
    "Resume objetivamente en 1-2 oraciones qué trabajo estaba ocurriendo en esta pantalla. No "
    "sobre-especules; describe solo lo que es legible en la pantalla. No escribas información "
    "personal.",
    "Resuma objetivamente em 1-2 frases o trabalho que estava ocorrendo nesta tela. Não especule "
    "em excesso; descreva apenas o que é legível na tela. Não escreva informações pessoais.",
};

}  // namespace

std::vector<const storage::ScreenshotRecord*> unanalysed_frames(
    const std::vector<storage::ScreenshotRecord>& rows) {
  std::vector<const storage::ScreenshotRecord*> candidates;
  for (const auto& row : rows) {
    if (!row.analysis) candidates.push_back(&row);
  }
  return candidates;
}

std::vector<size_t> pick_evenly(size_t n, size_t k) {
  std::vector<size_t> picked;
  const double step = static_cast<double>(n) / static_cast<double>(k);
  for (size_t i = 0; i < k; ++i)
    picked.push_back(static_cast<size_t>(static_cast<double>(i) * step));
  return picked;
}

std::vector<int64_t> keep_selected_frames(
    const std::vector<const storage::ScreenshotRecord*>& candidates,
    const std::unordered_set<int64_t>& capture_times) {
  std::vector<int64_t> ids;
  for (const auto* row : candidates) {
    if (capture_times.contains(row->captured_at)) ids.push_back(row->id);
  }
  return ids;
}

std::vector<int64_t> select_frames(const std::vector<storage::ScreenshotRecord>& rows, size_t limit,
                                   int64_t same_window_span_ms) {
  const auto candidates = unanalysed_frames(rows);
  struct Kept {
    std::string_view app, title;
    int64_t at;
  };
  std::optional<int64_t> previous_head;
  std::optional<Kept> last;
  std::vector<int64_t> retained;
  for (const auto* row : candidates) {
    if (previous_head == row->captured_at) continue;
    previous_head = row->captured_at;
    const std::string_view app = row->app ? std::string_view(*row->app) : std::string_view();
    const std::string_view title = row->title ? std::string_view(*row->title) : std::string_view();
    if (last && last->app == app && last->title == title &&
        row->captured_at - last->at < same_window_span_ms) {
      continue;
    }
    retained.push_back(row->captured_at);
    last = Kept{app, title, row->captured_at};
  }
  if (limit != 0 && retained.size() > limit) {
    std::vector<int64_t> spread;
    for (size_t index : pick_evenly(retained.size(), limit)) spread.push_back(retained[index]);
    retained = std::move(spread);
  }
  const std::unordered_set<int64_t> times(retained.begin(), retained.end());
  auto ids = keep_selected_frames(candidates, times);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string vision_prompt_text(const std::optional<std::string>& app,
                               const std::optional<std::string>& title, util::Lang lang) {
  std::string text;
  if (app) {
    text.append(util::text_for(kAppLabel, lang)).append(" ").append(*app);
    if (title)
      text.append(" / ").append(util::text_for(kTitleLabel, lang)).append(" ").append(*title);
    text.push_back('\n');
  }
  text.append(util::text_for(kInstruction, lang));
  return text;
}

}  // namespace km::reports
