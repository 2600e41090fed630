// The one error type of the language-model engine, its user texts, its command error, and the
// two diagnostic records a generation writes.
//
// Pure values; every function is callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "util/app_error.h"

namespace km::llm {

// A validator's rejection of a complete answer; its text is the reason alone.
struct ValidationError {
  std::string reason;
  bool operator==(const ValidationError&) const = default;
};

enum class LlmErrorKind {
  ModelFilesMissing,
  ServerStartTimeout,
  BudgetExhausted,
  Watchdog,
  RequestTimeout,
  Validation,
  Transport,
  Cancelled,
  ServerCrashed,
  EngineBinaryMissing,
  // A request timed out and the server did not answer its health request either; it was stopped.
  ServerUnresponsive,
  // The server ended on its own before it served: its model could not be loaded (a file cut
  // short or damaged, too little memory).
  ModelLoadFailed,
};

struct LlmError {
  LlmErrorKind kind = LlmErrorKind::Transport;
  // The model id (ModelFilesMissing), the program path (EngineBinaryMissing), the validator's
  // reason (Validation), the transport text (Transport) or the server's last line of error
  // output (ModelLoadFailed); empty for the other kinds.
  std::string detail;

  static LlmError model_files_missing(std::string model_id) {
    return {LlmErrorKind::ModelFilesMissing, std::move(model_id)};
  }
  static LlmError engine_binary_missing(std::string path) {
    return {LlmErrorKind::EngineBinaryMissing, std::move(path)};
  }
  static LlmError validation(ValidationError error) {
    return {LlmErrorKind::Validation, std::move(error.reason)};
  }
  static LlmError model_load_failed(std::string server_line) {
    return {LlmErrorKind::ModelLoadFailed, std::move(server_line)};
  }
  static LlmError transport(std::string text) { return {LlmErrorKind::Transport, std::move(text)}; }
  static LlmError of(LlmErrorKind kind) { return {kind, {}}; }

  bool operator==(const LlmError&) const = default;
};

template <class T>
using LlmResult = std::expected<T, LlmError>;

inline std::unexpected<LlmError> llm_fail(LlmError error) {
  return std::unexpected(std::move(error));
}
inline std::unexpected<LlmError> llm_fail(LlmErrorKind kind) {
  return std::unexpected(LlmError::of(kind));
}

// The user text, which is also the error's display form.
std::string llm_error_message(const LlmError& error);

// Variant name with its payload ("ModelFilesMissing { model_id: \"x\" }"), for diagnostics.
std::string llm_error_debug(const LlmError& error);

AppError llm_error_to_app_error(LlmError error);

enum class FinishReason { Stop, Length, Other };
std::string_view finish_reason_name(FinishReason reason);

// Who asks for a generation; written into the diagnostic records only.
enum class LlmConsumer { TextReport, Vision, CategorySuggest };
std::string_view consumer_label(LlmConsumer consumer);

// The target of the engine's diagnostic records.
inline constexpr std::string_view kLogTarget = "kestrowmark_lib::llm";

// One compact JSON record at info level, built only when a log sink listens.
void log_generation(LlmConsumer consumer, std::string_view model_id, uint32_t prompt_tokens,
                    uint32_t completion_tokens, FinishReason finish_reason, uint8_t retries,
                    uint64_t duration_ms);
void log_generation_retry(LlmConsumer consumer, const LlmError& error);

}  // namespace km::llm
