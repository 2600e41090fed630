// The one error type of the back end and its texts.
//
// Every fallible operation returns Result<T>; nothing is thrown across module lines. A failed
// command reaches the page as app_error_to_ipc(): the code, one colon and the message.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace km {

enum class ErrorKind {
  Db,
  Migration,
  Serialization,
  Other,
  Ollama,
  OllamaUnavailable,
  NoActivity,
  ModelMissing,
  GenerationTimeout,
  GenerationInProgress,
  Cancelled,
  GenerationFailed,
  EngineMissing,
};

struct AppError {
  ErrorKind kind = ErrorKind::Other;
  // The payload: the lower layer's description for Db, Migration and Serialization, the carried
  // text for Other, Ollama, ModelMissing, GenerationFailed and EngineMissing, empty otherwise.
  std::string detail;

  static AppError db(std::string text) { return {ErrorKind::Db, std::move(text)}; }
  static AppError migration(std::string text) { return {ErrorKind::Migration, std::move(text)}; }
  static AppError serialization(std::string text) {
    return {ErrorKind::Serialization, std::move(text)};
  }
  static AppError other(std::string text) { return {ErrorKind::Other, std::move(text)}; }

  bool operator==(const AppError&) const = default;
};

// std::expected with [[nodiscard]]: a dropped Result is a dropped error. Everything else is
// std::expected's own (constructors, accessors, comparisons); a plain std::expected<T, AppError>
// converts both ways.
template <class T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
 public:
  using Base = std::expected<T, AppError>;
  using Base::Base;
  constexpr Result() = default;
  constexpr Result(const Base& other) : Base(other) {}
  constexpr Result(Base&& other) : Base(std::move(other)) {}
};

// Shorthand for the error side of a Result.
inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }
inline std::unexpected<AppError> fail_other(std::string text) {
  return std::unexpected(AppError::other(std::move(text)));
}

// The fixed code text of the variant ("DB_ERROR", "OTHER", ...).
std::string_view app_error_code(const AppError& error);

// The user message: the variant's fixed wording with the payload put in.
std::string app_error_message(const AppError& error);

// The text a failed command is rejected with: code, ':' and message, nothing around them.
std::string app_error_to_ipc(const AppError& error);

// Variant name and payload, for diagnostics only.
std::string app_error_debug(const AppError& error);

}  // namespace km
