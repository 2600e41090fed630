// The command bridge: the page's calls come in as script messages ({cmd, args}); the host's own
// "plugin:" commands (the window's queries, the events) are answered here, the platform's shell
// commands and the program's commands are handed on, and every call is settled exactly once.
//
// Threading: attach() and the message handler run on the main thread; a call's Reply may be
// used from any thread, once (later uses are ignored).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "page/navigation_guard.h"

namespace km::ipc {
class Dispatcher;
}

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace km::shell {

// The answer to one call of the page: the JSON text of the result (so a dispatcher may keep
// its own member order), or the rejection text.
using InvokeResult = std::expected<std::string, std::string>;
// Settles the call; may be called once, from any thread.
using Reply = std::function<void(InvokeResult)>;
// Hands one of the program's own commands on, with the arguments' text as the page wrote it and
// the window and page the call came from.
using InvokeRoute = std::function<void(const std::string& command, std::string args,
                                       page::CallOrigin origin, Reply reply)>;

// What the window's queries ("plugin:window|…") answer.
struct WindowFacts {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool maximized = false;
  bool resizable = false;
  bool decorated = false;
  std::string title;
};

// Where the bridge hands a call on. Each may be empty.
struct BridgeRoutes {
  // The address the window shows, which goes with each call as its origin.
  std::function<std::string()> page_address;
  // An event a page emits ("plugin:event|emit") goes back to the page's listeners.
  std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
  std::function<WindowFacts()> window;
  // The platform's shell commands (dialogs, clipboard, opener); false when the name is unknown.
  std::function<bool(const std::string& command, const nlohmann::json& args, Reply& reply)>
      shell_command;
  // The program's own commands.
  InvokeRoute invoke;
};

// The program's own commands through the dispatcher, each answer settling its call.
InvokeRoute invoke_through(std::shared_ptr<ipc::Dispatcher> dispatcher);

// Splits the message's JSON text and settles the call or hands it on. May throw (a route
// may); answer_call() is what keeps that from the page.
void route_call(const std::string& json_text, page::CallOrigin origin, const BridgeRoutes& routes,
                const Reply& settle);

// One call of the page from its arrival to its answer: delivered once, the first answer wins.
// While the call is being handled on the thread that took it, an answer given on that thread is
// held until the handling ends: when the handling fails, the failure's answer goes in place of a
// held refusal, so that an answer given by the unwinding (a dispatcher's "dropped" text) does not
// hide which exception it was; a held success still goes, as the call did succeed.
class PageCall {
 public:
  explicit PageCall(Reply deliver);
  PageCall(const PageCall&) = delete;
  PageCall& operator=(const PageCall&) = delete;

  // Settles the call (from any thread), or holds the answer while the call is being handled.
  void settle(InvokeResult answer);
  // The handling on this thread begins; then ends, after a failure with its answer.
  void begin_handling();
  void end_handling(std::optional<InvokeResult> failure);

 private:
  void deliver(InvokeResult answer);

  struct State;
  std::shared_ptr<State> state_;
};

// Runs handle, which routes the call with the settle it is given, as the call's handling: a
// handling that throws answers the call with a text naming the exception.
void handle_call(const std::shared_ptr<PageCall>& call,
                 const std::function<void(const Reply& settle)>& handle);

class CommandBridge {
 public:
  explicit CommandBridge(BridgeRoutes routes) : routes_(std::move(routes)) {}
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // Takes the calls posted to the message handler "km" of the content manager; the bridge
  // must outlive it.
  void attach(WebKitUserContentManager* content);

 private:
  static int on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        void* data);

  BridgeRoutes routes_;
};

}  // namespace km::shell
