#include "util/app_error.h"

#include <fmt/format.h>

namespace km {
namespace {

struct VariantTexts {
  std::string_view name;
  std::string_view code;
  // The message; "{}" stands for the payload.
  std::string_view message;
  bool has_payload;
};

constexpr VariantTexts kVariants[] = {
    {"Db", "DB_ERROR", "database error: {}", true},
    {"Migration", "MIGRATION_ERROR", "migration error: {}", true},
    {"Serialization", "SERIALIZATION_ERROR", "serialization error: {}", true},
    {"Other", "OTHER", "{}", true},
    {"Ollama", "OLLAMA_ERROR", "ollama error: {}", true},
    {"OllamaUnavailable", "OLLAMA_UNAVAILABLE", "LLM サーバを起動できません", false},
    {"NoActivity", "NO_ACTIVITY", "この日の記録がありません", false},
    {"ModelMissing", "MODEL_MISSING", "モデル {} を取得してください", true},
    {"GenerationTimeout", "GENERATION_TIMEOUT",
     "選択したモデルの応答が制限時間内に完了しませんでした。処理の軽い gemma "
     "系など、より高速なモデルをお試しください",
     false},
    {"GenerationInProgress", "GENERATION_IN_PROGRESS", "日報を生成中です", false},
    {"Cancelled", "CANCELLED", "Cancelled", false},
    {"GenerationFailed", "GENERATION_FAILED", "日報の生成に失敗しました: {}", true},
    {"EngineMissing", "ENGINE_MISSING", "LLM エンジン（llama-server）が見つかりません: {}", true},
};

const VariantTexts& texts_of(const AppError& error) {
  return kVariants[static_cast<size_t>(error.kind)];
}

}  // namespace

std::string_view app_error_code(const AppError& error) { return texts_of(error).code; }

std::string app_error_message(const AppError& error) {
  const auto& texts = texts_of(error);
  if (!texts.has_payload) return std::string(texts.message);
  return fmt::format(fmt::runtime(texts.message), error.detail);
}

std::string app_error_to_ipc(const AppError& error) {
  return std::string(app_error_code(error)) + ":" + app_error_message(error);
}

std::string app_error_debug(const AppError& error) {
  const auto& texts = texts_of(error);
  if (!texts.has_payload) return std::string(texts.name);
  return fmt::format("{}(\"{}\")", texts.name, error.detail);
}

}  // namespace km
