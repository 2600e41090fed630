#include "reports/suggestion_prompt.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "reports/category_suggestion.h"
#include "util/time.h"

namespace km::reports {
namespace {

constexpr size_t kFullChars = 120;
constexpr size_t kShortChars = 80;

constexpr util::LangTexts kSuggestionInstructions = {
    // ja
    "あなたはユーザーの作業ログを分類するアシスタントです。未分類のアプリ・ドメイン・ウィンドウタイ"
    "トルの一覧と、既存カテゴリの一覧を渡します。各未分類アイテムについて、最も適切なカテゴリ（既存"
    "から選ぶか、必要なら新規カテゴリのパスを提案）と、そのアイテムを分類するためのルールを決めてく"
    "ださい。出力は指定スキーマの JSON "
    "配列のみとし、前後に説明文やコードフェンスを付けないでください。",
    // en
    "You classify the user's activity log. You are given a list of uncategorized apps, domains, "
    "and window titles, plus existing categories. For each item, choose the best category (an "
    "existing one, or propose a new category path) and a rule to classify it. Output ONLY a JSON "
    "array matching the schema, with no prose or code fences.",
    // zh
    "你是用户活动日志的分类助手。下面给出未分类的应用、域名和窗口标题列表，以及现有类别。请为每个项"
    "目选择最合适的类别（现有或提出新类别路径）并给出分类规则。只输出符合schema的JSON数组，不要附加"
    "任何说明或代码块标记。",
    // ko
    "당신은 사용자 활동 로그를 분류하는 도우미입니다. 미분류 앱·도메인·창 제목 목록과 기존 "
    "카테고리가 주어집니다. 각 항목에 가장 적합한 카테고리(기존 선택 또는 새 경로 제안)와 분류 "
    "규칙을 정하세요. 스키마에 맞는 JSON 배열만 출력하고 설명이나 코드펜스를 붙이지 마세요.",
    // fr
    "Vous classez le journal d'activité de l'utilisateur. On vous donne une liste d'applications, "
    "domaines et titres de fenêtre non classés, ainsi que les catégories existantes. Pour chaque "
    "élément, choisissez la meilleure catégorie (existante ou proposez un nouveau chemin) et une "
    "règle de classement. Ne renvoyez QUE un tableau JSON conforme au schéma, sans texte ni "
    "balises de code.",
    // it
    "Classifichi il registro attività dell'utente. Ti vengono forniti app, domini e titoli di "
    "finestra non classificati e le categorie esistenti. Per ogni elemento scegli la categoria "
    "migliore (esistente o proponi un nuovo percorso) e una regola di classificazione. Restituisci "
    "SOLO un array JSON conforme allo schema, senza testo né code fence.",
    // de
    "Sie klassifizieren das Aktivitätsprotokoll des Nutzers. Sie erhalten eine Liste nicht "
    "klassifizierter Apps, Domains und Fenstertitel sowie bestehende Kategorien. Wählen Sie für "
    "jedes Element die beste Kategorie (bestehend oder neuer Pfad) und eine Klassifizierungsregel. "
    "Geben Sie NUR ein JSON-Array gemäß Schema aus, ohne Text oder Codeblöcke.",
    // es
    "Clasificas el registro de actividad del usuario. Se te da una lista de apps, dominios y "
    "títulos de ventana sin clasificar, además de las categorías existentes. Para cada elemento "
    "elige la mejor categoría (existente o propón una nueva ruta) y una regla de clasificación. "
    "Devuelve SOLO un array JSON conforme al esquema, sin texto ni bloques de código.",
    // pt
    "Você classifica o registro de atividades do usuário. É fornecida uma lista de apps, domínios "
    "e títulos de janela não classificados, além das categorias existentes. Para cada item, "
    "escolha a melhor categoria (existente ou proponha um novo caminho) e uma regra de "
    "classificação. Retorne APENAS um array JSON conforme o esquema, sem texto nem blocos de "
    "código.",
};

constexpr std::string_view kSuggestionSchema =
    R"(スキーマ: [{"kind":"app|domain|title","value":"<対象>","suggested_path":["親","子"],)"
    R"("is_new":true,"rule":{"field":"app|title|domain","match_type":"contains|regex",)"
    R"("value":"<一致値>","ignore_case":true},"confidence":0.0}])";

std::string items_json(const std::vector<views::UncategorizedItem>& items, size_t max_items,
                       size_t max_chars) {
  auto list = nlohmann::ordered_json::array();
  for (size_t i = 0; i < items.size() && i < max_items; ++i) {
    const auto& item = items[i];
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["app"] = item.kind == "title" && item.app ? nlohmann::ordered_json(*item.app)
                                                    : nlohmann::ordered_json(nullptr);
    entry["kind"] = item.kind;
    entry["seconds"] = item.seconds;
    entry["value"] = util::truncate_chars(item.value, max_chars);
    list.push_back(std::move(entry));
  }
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Sorted, so that the same categories always give the same prompt.
std::string leaf_paths_json(const std::vector<model::CategoryDef>& categories) {
  const auto set = leaf_paths(categories);
  std::vector<std::string> paths(set.begin(), set.end());
  std::sort(paths.begin(), paths.end());
  return nlohmann::json(paths).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

SuggestionPlan make_suggestion_plan(std::vector<views::UncategorizedItem> items,
                                    std::vector<model::CategoryDef> categories,
                                    util::Lang language) {
  SuggestionPlan plan;
  size_t count = std::max<size_t>(items.size(), 1);
  plan.levels.push_back({count, kFullChars});
  while (count > 1) {
    count /= 2;
    plan.levels.push_back({count, kFullChars});
  }
  plan.levels.push_back({1, kShortChars});
  plan.items = std::move(items);
  plan.categories = std::move(categories);
  plan.language = language;
  return plan;
}

std::vector<llm::ChatMessage> build_suggestion_prompt(const SuggestionPlan& plan, size_t max_items,
                                                      size_t max_chars) {
  std::string text(util::text_for(kSuggestionInstructions, plan.language));
  text += "\n\n";
  text += kSuggestionSchema;
  text += "\n\n# 未分類アイテム\n";
  text += items_json(plan.items, max_items, max_chars);
  text += "\n\n# 既存カテゴリ（リーフのパス）\n";
  text += leaf_paths_json(plan.categories);
  return {llm::ChatMessage{"user", std::move(text), {}}};
}

std::vector<llm::ChatMessage> current_suggestion_prompt(const SuggestionPlan& plan) {
  const auto& first = plan.levels.front();
  return build_suggestion_prompt(plan, first.max_items, first.max_chars);
}

std::optional<std::vector<llm::ChatMessage>> next_suggestion_prompt(SuggestionPlan& plan) {
  if (plan.level < plan.levels.size()) ++plan.level;
  if (plan.level >= plan.levels.size()) return std::nullopt;
  const auto& level = plan.levels[plan.level];
  return build_suggestion_prompt(plan, level.max_items, level.max_chars);
}

}  // namespace km::reports
