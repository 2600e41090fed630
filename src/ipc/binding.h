// How a command's row becomes its handler: the inputs in declared order, the body, and the
// encoding of its result.
//
//   sync_command("delete_note", commands::delete_note, db_state(), integer_arg("id"))
//
// takes the inputs one after the other (managed state by type, the application handle, JSON
// arguments by key), stops at the first that fails with the dispatcher's rejection text, runs
// the body with the values, and answers with its result as JSON or its AppError's text.
//
// A body returns a value (it never fails), Result<T>, or Result<void>/void (the answer is
// null). A value is written with nlohmann's ordered_json when it has a conversion to it (fixed
// member orders), with nlohmann::json otherwise; std::optional writes none as null; RawJson is
// JSON text written by the body's own writer.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ipc/args.h"
#include "ipc/call_context.h"
#include "ipc/database_queue.h"
#include "ipc/rejections.h"
#include "runtime/guarded.h"
#include "util/app_error.h"

namespace km::app {
class Db;
}

namespace km::ipc {

// Where a row runs: Sync on the calling (main) thread; Async on a task of its own (long work:
// the model, the network, a user's file); Database on the database queue (ipc/database_queue),
// in the order of the calls, so that a file another program holds never stops the window.
enum class Mode { Sync, Async, Database };

struct CommandSpec {
  std::string name;
  Mode mode = Mode::Sync;
  // Takes the inputs, runs the body and gives the answer. Runs on the main thread for a sync
  // command, on the call's own task for an async one, on the queue's task for a database one.
  std::function<Answer(CallContext&)> run;
  // Whether the body may write into the database: a writer waits while the file's check runs
  // (see DatabaseQueue); a reader goes on.
  Access access = Access::Write;
};

// ---- inputs ---------------------------------------------------------------------------------

// A managed state object looked up by its type; the key names it in the rejection.
template <class T>
struct StateInput {
  std::string_view key;
  using Value = std::shared_ptr<T>;
  std::expected<Value, std::string> fetch(CallContext& call) const {
    if (auto state = call.app()->try_state<T>()) return state;
    return std::unexpected(missing_state_text(call.command(), key));
  }
  static T& pass(Value& value) { return *value; }
};

template <class T>
StateInput<T> state_input(std::string_view key) {
  return {key};
}

// The same in shared ownership, for bodies that keep the state beyond the call's inputs.
template <class T>
struct SharedStateInput {
  std::string_view key;
  using Value = std::shared_ptr<T>;
  std::expected<Value, std::string> fetch(CallContext& call) const {
    if (auto state = call.app()->try_state<T>()) return state;
    return std::unexpected(missing_state_text(call.command(), key));
  }
  static const Value& pass(Value& value) { return value; }
};

template <class T>
SharedStateInput<T> shared_state_input(std::string_view key) {
  return {key};
}

// The application handle; never fails.
struct AppInput {
  using Value = std::shared_ptr<app::App>;
  std::expected<Value, std::string> fetch(CallContext& call) const { return call.app(); }
  static app::App& pass(Value& value) { return *value; }
};
inline AppInput app_input() { return {}; }

// The application handle in shared ownership, for bodies that start tasks outliving the call.
struct SharedAppInput {
  using Value = std::shared_ptr<app::App>;
  std::expected<Value, std::string> fetch(CallContext& call) const { return call.app(); }
  static const Value& pass(Value& value) { return value; }
};
inline SharedAppInput shared_app_input() { return {}; }

// A JSON argument: the payload member of the key, read by the decoder of its kind.
template <class T>
struct JsonInput {
  std::string_view key;
  Decoded<T> (*decode)(const Json*, std::string_view);
  using Value = T;
  std::expected<Value, std::string> fetch(CallContext& call) const {
    auto member = call.member(key);
    if (!member) return std::unexpected(argument_text(call.command(), key, member.error()));
    auto decoded = decode(*member, key);
    if (!decoded) return std::unexpected(argument_text(call.command(), key, decoded.error()));
    return std::move(*decoded);
  }
  static T&& pass(Value& value) { return std::move(value); }
};

inline JsonInput<std::string> text_arg(std::string_view key) { return {key, decode_text}; }
inline JsonInput<int64_t> integer_arg(std::string_view key) { return {key, decode_integer}; }
inline JsonInput<bool> bool_arg(std::string_view key) { return {key, decode_bool}; }
inline JsonInput<std::vector<std::string>> text_list_arg(std::string_view key) {
  return {key, decode_text_list};
}
inline JsonInput<std::optional<std::string>> optional_text_arg(std::string_view key) {
  return {key, decode_optional_text};
}
inline JsonInput<std::optional<int64_t>> optional_integer_arg(std::string_view key) {
  return {key, decode_optional_integer};
}
inline JsonInput<std::optional<bool>> optional_bool_arg(std::string_view key) {
  return {key, decode_optional_bool};
}
inline JsonInput<std::optional<std::vector<std::string>>> optional_text_list_arg(
    std::string_view key) {
  return {key, decode_optional_text_list};
}

// A record argument read by its owner's decoder, a function of the member that returns the
// record or an AppError, whose message goes into the rejection. An absent member and JSON null
// are refused before the decoder runs: every record argument is required.
template <class T>
struct RecordInput {
  std::string_view key;
  Result<T> (*decode)(const Json&);
  using Value = T;
  std::expected<Value, std::string> fetch(CallContext& call) const {
    auto member = call.member(key);
    if (!member) return std::unexpected(argument_text(call.command(), key, member.error()));
    if (*member == nullptr) {
      return std::unexpected(argument_text(call.command(), key, missing_key_message(key)));
    }
    if ((*member)->is_null()) {
      return std::unexpected(argument_text(call.command(), key, "expected a value, found null"));
    }
    auto decoded = decode(**member);
    if (!decoded) {
      return std::unexpected(
          argument_text(call.command(), key, app_error_message(decoded.error())));
    }
    return std::move(*decoded);
  }
  static T&& pass(Value& value) { return std::move(value); }
};

template <class T>
RecordInput<T> record_arg(std::string_view key, Result<T> (*decode)(const Json&)) {
  return {key, decode};
}

// ---- results --------------------------------------------------------------------------------

// A result its body has already written as JSON text (records with their own writers); it goes
// to the page as it is.
struct RawJson {
  std::string text;
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

template <class T>
std::string to_wire(const T& value) {
  if constexpr (std::is_same_v<T, RawJson>) {
    return value.text;
  } else if constexpr (std::is_same_v<T, nlohmann::json> ||
                       std::is_same_v<T, nlohmann::ordered_json>) {
    return value.dump();
  } else if constexpr (is_optional<T>::value) {
    return value ? to_wire(*value) : std::string("null");
  } else if constexpr (std::is_constructible_v<nlohmann::ordered_json, const T&>) {
    return nlohmann::ordered_json(value).dump();
  } else {
    return nlohmann::json(value).dump();
  }
}

// The answer of a value the body returned.
template <class T>
Answer encode(const std::string& command, const T& value) {
  try {
    return Answer::resolved(to_wire(value));
  } catch (const nlohmann::json::exception& error) {
    return Answer::rejected(encoding_text(command, error.what()));
  }
}

template <class R>
Answer answer_of(const std::string& command, R&& result) {
  using Plain = std::remove_cvref_t<R>;
  if constexpr (is_result<Plain>::value) {
    if (!result) return Answer::rejected(app_error_to_ipc(result.error()));
    if constexpr (std::is_void_v<typename Plain::value_type>) {
      return Answer::resolved("null");
    } else {
      return encode(command, *result);
    }
  } else {
    return encode(command, result);
  }
}

template <class Body, class... Inputs>
Answer run_row_unguarded(CallContext& call, const Body& body, const std::tuple<Inputs...>& inputs) {
  std::tuple<std::optional<typename Inputs::Value>...> values;
  std::optional<std::string> refusal;
  // Inputs in declared order; && stops at the first failure, so later ones are not looked at.
  auto take = [&](auto& input, auto& slot) {
    auto fetched = input.fetch(call);
    if (!fetched) {
      refusal = std::move(fetched.error());
      return false;
    }
    slot.emplace(std::move(*fetched));
    return true;
  };
  [&]<size_t... I>(std::index_sequence<I...>) {
    static_cast<void>((take(std::get<I>(inputs), std::get<I>(values)) && ...));
  }
  (std::index_sequence_for<Inputs...>{});
  if (refusal) return Answer::rejected(std::move(*refusal));

  return [&]<size_t... I>(std::index_sequence<I...>) {
    using Returned =
        std::invoke_result_t<const Body&, decltype(Inputs::pass(*std::get<I>(values)))...>;
    if constexpr (std::is_void_v<Returned>) {
      std::invoke(body, Inputs::pass(*std::get<I>(values))...);
      return Answer::resolved("null");
    } else {
      return answer_of(call.command(), std::invoke(body, Inputs::pass(*std::get<I>(values))...));
    }
  }
  (std::index_sequence_for<Inputs...>{});
}

template <class Body, class... Inputs>
Answer run_row(CallContext& call, const Body& body, const std::tuple<Inputs...>& inputs) {
  try {
    return run_row_unguarded(call, body, inputs);
  } catch (...) {
    // Decoders and bodies report failures as values; this keeps a stray library exception from
    // ending the thread it runs on (the event loop, a task), and still answers the call.
    runtime::log_escaped_exception("command " + call.command());
    return Answer::rejected(body_crashed_text(call.command(), runtime::current_exception_text()));
  }
}

// Whether an input is the database.
template <class Input>
inline constexpr bool takes_database = false;
template <>
inline constexpr bool takes_database<StateInput<app::Db>> = true;
template <>
inline constexpr bool takes_database<SharedStateInput<app::Db>> = true;

template <class Body, class... Inputs>
CommandSpec row(std::string name, Mode mode, Body body, Inputs... inputs) {
  return {std::move(name), mode,
          [body = std::move(body), inputs = std::make_tuple(std::move(inputs)...)](
              CallContext& call) { return detail::run_row(call, body, inputs); }};
}

}  // namespace detail

// A row answered without waiting for anything. One that takes the database as an input waits
// for its lock, which another program holding the file can stretch to seconds: it becomes a
// database command.
template <class Body, class... Inputs>
CommandSpec sync_command(std::string name, Body body, Inputs... inputs) {
  constexpr bool database = (detail::takes_database<Inputs> || ...);
  return detail::row(std::move(name), database ? Mode::Database : Mode::Sync, std::move(body),
                     std::move(inputs)...);
}

// A row that reaches the database by another road (the recording switch writes its setting), or
// whose answer must follow the database commands sent before it.
template <class Body, class... Inputs>
CommandSpec database_command(std::string name, Body body, Inputs... inputs) {
  return detail::row(std::move(name), Mode::Database, std::move(body), std::move(inputs)...);
}

template <class Body, class... Inputs>
CommandSpec async_command(std::string name, Body body, Inputs... inputs) {
  return detail::row(std::move(name), Mode::Async, std::move(body), std::move(inputs)...);
}

// Rows whose bodies only read the database: they answer while the file's check holds the writes
// back. A body marked so that writes all the same has its write turned back with an error during
// the check, instead of holding the line.
template <class Body, class... Inputs>
CommandSpec reading_command(std::string name, Body body, Inputs... inputs) {
  CommandSpec row = sync_command(std::move(name), std::move(body), std::move(inputs)...);
  row.access = Access::Read;
  return row;
}

template <class Body, class... Inputs>
CommandSpec database_reading_command(std::string name, Body body, Inputs... inputs) {
  CommandSpec row = database_command(std::move(name), std::move(body), std::move(inputs)...);
  row.access = Access::Read;
  return row;
}

template <class Body, class... Inputs>
CommandSpec async_reading_command(std::string name, Body body, Inputs... inputs) {
  CommandSpec row = async_command(std::move(name), std::move(body), std::move(inputs)...);
  row.access = Access::Read;
  return row;
}

}  // namespace km::ipc
