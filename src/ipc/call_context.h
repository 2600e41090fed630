// What a command's inputs are taken from: the application handle (managed state, events,
// folders) and the call's payload, read once.
//
// The payload is an object whose members are the arguments; any other JSON value counts as an
// object without members, and an empty text as no payload at all. A member given twice, or an
// argument value in which some object has a member given twice, makes that argument unreadable
// (the JSON reader would silently keep one of them); a member whose value is not JSON (a lone
// surrogate escape, say) makes only that argument unreadable. Not thread-safe: one call, one thread
// at a time.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/app.h"
#include "ipc/args.h"
#include "ipc/call.h"

namespace km::ipc {

class CallContext {
 public:
  CallContext(std::string command, Payload payload, std::shared_ptr<app::App> app);

  const std::string& command() const { return command_; }
  const std::shared_ptr<app::App>& app() const { return app_; }

  // The payload member of the key: a pointer to it, a null pointer when absent, or the message
  // why no argument can be read (a bytes payload, a text that is not JSON, a repeated member).
  std::expected<const Json*, std::string> member(std::string_view key);

 private:
  void parse();

  std::string command_;
  Payload payload_;
  std::shared_ptr<app::App> app_;
  bool parsed_ = false;
  Json value_;
  std::optional<std::string> parse_error_;
  // Top-level keys whose member is repeated or holds a repeated member.
  std::set<std::string, std::less<>> repeated_;
  // Members that do not read as JSON when the whole text does not: their key and why.
  std::map<std::string, std::string, std::less<>> unreadable_;
};

}  // namespace km::ipc
