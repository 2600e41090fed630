#include "llm/error.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "util/log.h"

namespace km::llm {
namespace {

struct KindTexts {
  std::string_view name;
  std::string_view payload_field;  // empty: no payload, or (Transport) an unnamed one
  std::string_view message;
};

constexpr KindTexts kKinds[] = {
    {"ModelFilesMissing", "model_id", "モデルファイルが未配置です: {}"},
    {"ServerStartTimeout", "", "LLM サーバを起動できませんでした"},
    {"BudgetExhausted", "", "プロンプトを予算内に収められませんでした"},
    // Fixed wording: it names 60 seconds whatever the request's idle limit was.
    {"Watchdog", "", "生成が60秒無応答のため打ち切りました"},
    {"RequestTimeout", "", "生成がタイムアウトしました"},
    {"Validation", "reason", "生成結果が不正でした: {}"},
    {"Transport", "", "通信エラー: {}"},
    {"Cancelled", "", "キャンセルされました"},
    {"ServerCrashed", "", "LLM サーバが繰り返しクラッシュしました"},
    {"EngineBinaryMissing", "path", "LLM エンジン（llama-server）が見つかりません: {}"},
    {"ServerUnresponsive", "",
     "LLM サーバが応答しなくなったため停止しました。次の生成で起動し直します"},
    {"ModelLoadFailed", "reason", "モデルを読み込めませんでした: {}"},
};

const KindTexts& texts_of(LlmErrorKind kind) { return kKinds[static_cast<size_t>(kind)]; }

bool has_payload(LlmErrorKind kind) {
  return kind == LlmErrorKind::ModelFilesMissing || kind == LlmErrorKind::Validation ||
         kind == LlmErrorKind::Transport || kind == LlmErrorKind::EngineBinaryMissing ||
         kind == LlmErrorKind::ModelLoadFailed;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string llm_error_message(const LlmError& error) {
  const auto& texts = texts_of(error.kind);
  if (!has_payload(error.kind)) return std::string(texts.message);
  return fmt::format(fmt::runtime(texts.message), error.detail);
}

std::string llm_error_debug(const LlmError& error) {
  const auto& texts = texts_of(error.kind);
  switch (error.kind) {
    case LlmErrorKind::ModelFilesMissing:
    case LlmErrorKind::EngineBinaryMissing:
    case LlmErrorKind::ModelLoadFailed:
      return fmt::format("{} {{ {}: {} }}", texts.name, texts.payload_field,
                         debug_quoted(error.detail));
    case LlmErrorKind::Validation:
      return fmt::format("Validation(ValidationError {{ reason: {} }})",
                         debug_quoted(error.detail));
    case LlmErrorKind::Transport:
      return fmt::format("Transport({})", debug_quoted(error.detail));
    default:
      return std::string(texts.name);
  }
}

AppError llm_error_to_app_error(LlmError error) {
  switch (error.kind) {
    case LlmErrorKind::ModelFilesMissing:
      return {ErrorKind::ModelMissing, std::move(error.detail)};
    case LlmErrorKind::ServerStartTimeout:
    case LlmErrorKind::ServerCrashed:
      return {ErrorKind::OllamaUnavailable, {}};
    case LlmErrorKind::Watchdog:
    case LlmErrorKind::RequestTimeout:
      return {ErrorKind::GenerationTimeout, {}};
    case LlmErrorKind::Cancelled:
      return {ErrorKind::Cancelled, {}};
    case LlmErrorKind::EngineBinaryMissing:
      return {ErrorKind::EngineMissing, std::move(error.detail)};
    case LlmErrorKind::BudgetExhausted:
    case LlmErrorKind::Validation:
    case LlmErrorKind::Transport:
    case LlmErrorKind::ServerUnresponsive:
    case LlmErrorKind::ModelLoadFailed:
      break;
  }
  return {ErrorKind::GenerationFailed, llm_error_message(error)};
}

std::string_view finish_reason_name(FinishReason reason) {
  switch (reason) {
    case FinishReason::Stop:
      return "Stop";
    case FinishReason::Length:
      return "Length";
    case FinishReason::Other:
      break;
  }
  return "Other";
}

std::string_view consumer_label(LlmConsumer consumer) {
  switch (consumer) {
    case LlmConsumer::TextReport:
      return "text_report";
    case LlmConsumer::Vision:
      return "vision";
    case LlmConsumer::CategorySuggest:
      break;
  }
  return "category_suggest";
}

void log_generation(LlmConsumer consumer, std::string_view model_id, uint32_t prompt_tokens,
                    uint32_t completion_tokens, FinishReason finish_reason, uint8_t retries,
                    uint64_t duration_ms) {
  if (!log::enabled(log::Level::Info)) return;
  // nlohmann::json keeps its members sorted, which is the record's key order.
  nlohmann::json record = {
      {"completion_tokens", completion_tokens},
      {"consumer", consumer_label(consumer)},
      {"duration_ms", duration_ms},
      {"finish_reason", finish_reason_name(finish_reason)},
      {"model", model_id},
      {"prompt_tokens", prompt_tokens},
      {"retries", retries},
  };
  log::info(kLogTarget, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void log_generation_retry(LlmConsumer consumer, const LlmError& error) {
  if (!log::enabled(log::Level::Info)) return;
  nlohmann::json record = {
      {"consumer", consumer_label(consumer)},
      {"error", llm_error_message(error)},
      {"event", "retry"},
  };
  log::info(kLogTarget, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace km::llm
