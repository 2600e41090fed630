#include "shell/command_bridge.h"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "app/app.h"
#include "ipc/call_message.h"
#include "ipc/dispatcher.h"
#include "page/capability.h"
#include "shell/guarded.h"
#include "shell/main_thread.h"
#include "shell/script_message.h"
#include "util/app_error.h"
#include "util/mutex.h"

namespace km::shell {
namespace {

constexpr const char* kMessageHandler = "km";

template <class T>
std::string json_text_of(const T& value) {
  return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The window's queries and the event commands; false for another name.
bool answer_host_command(const std::string& name, const nlohmann::json& args,
                         const BridgeRoutes& routes, const Reply& reply) {
  if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    if (!args.contains("event") || !args["event"].is_string()) {
      reply(std::unexpected(
          fmt::format("invalid args `event` for command `{}`", name.substr(name.find('|') + 1))));
      return true;
    }
    if (routes.emit)
      routes.emit(args["event"].get<std::string>(), args.value("payload", nlohmann::json()));
    reply(json_text_of(nullptr));
    return true;
  }
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
    // Subscriptions live in the page; every event goes to its one dispatcher.
    reply(json_text_of(nullptr));
    return true;
  }
  if (!name.starts_with("plugin:window|")) return false;
  const WindowFacts window = routes.window ? routes.window() : WindowFacts{};
  if (name == "plugin:window|is_visible") {
    reply(json_text_of(window.visible));
  } else if (name == "plugin:window|is_minimized") {
    reply(json_text_of(window.minimized));
  } else if (name == "plugin:window|is_focused") {
    reply(json_text_of(window.focused));
  } else if (name == "plugin:window|title") {
    reply(json_text_of(window.title));
  } else if (name == "plugin:window|is_maximized") {
    reply(json_text_of(window.maximized));
  } else if (name == "plugin:window|is_resizable") {
    reply(json_text_of(window.resizable));
  } else if (name == "plugin:window|is_decorated") {
    reply(json_text_of(window.decorated));
  } else {
    return false;
  }
  return true;
}

}  // namespace

void route_call(const std::string& json_text, page::CallOrigin origin, const BridgeRoutes& routes,
                const Reply& settle) {
  auto message = ipc::split_call_message(json_text);
  if (!message) {
    settle(std::unexpected(std::move(message.error())));
    return;
  }
  const std::string& command = message->command;
  if (page::is_shell_command(command) || command.starts_with("plugin:")) {
    // Arguments of another kind than an object count as none.
    nlohmann::json args = nlohmann::json::parse(message->args, nullptr, false);
    if (!args.is_object()) args = nlohmann::json::object();
    if (auto refusal = page::shell_command_refusal(command, origin)) {
      settle(std::unexpected(std::move(*refusal)));
      return;
    }
    if (answer_host_command(command, args, routes, settle)) return;
    Reply reply = settle;
    if (routes.shell_command && routes.shell_command(command, args, reply)) return;
    settle(std::unexpected(fmt::format("Command {} not found", command)));
    return;
  }
  if (!routes.invoke) {
    settle(std::unexpected(fmt::format("Command {} not found", command)));
    return;
  }
  routes.invoke(command, std::move(message->args), std::move(origin), settle);
}

InvokeRoute invoke_through(std::shared_ptr<ipc::Dispatcher> dispatcher) {
  return [dispatcher = std::move(dispatcher)](const std::string& command, std::string args,
                                              page::CallOrigin origin, Reply reply) {
    dispatcher->dispatch({command, ipc::JsonText{std::move(args)}, std::move(origin),
                          [reply = std::move(reply)](ipc::Answer answer) {
                            if (answer.ok()) {
                              reply(std::move(answer.body));
                            } else {
                              reply(std::unexpected(std::move(answer.body)));
                            }
                          }});
  };
}

struct PageCall::State {
  Reply deliver;
  Mutex mutex;
  bool settled KM_GUARDED_BY(mutex) = false;
  // The thread handling the call, while it does; an answer it gives meanwhile waits here.
  std::optional<std::thread::id> handling KM_GUARDED_BY(mutex);
  std::optional<InvokeResult> held KM_GUARDED_BY(mutex);
};

PageCall::PageCall(Reply deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void PageCall::settle(InvokeResult answer) {
  {
    MutexLock lock(state_->mutex);
    if (state_->settled) return;
    if (state_->handling == std::this_thread::get_id()) {
      if (!state_->held) state_->held = std::move(answer);
      return;
    }
    state_->settled = true;
  }
  state_->deliver(std::move(answer));
}

void PageCall::begin_handling() {
  MutexLock lock(state_->mutex);
  state_->handling = std::this_thread::get_id();
}

void PageCall::end_handling(std::optional<InvokeResult> failure) {
  std::optional<InvokeResult> answer;
  {
    MutexLock lock(state_->mutex);
    state_->handling.reset();
    answer = std::exchange(state_->held, std::nullopt);
    // A failure names the exception in place of a refusal the unwinding gave; a success given
    // before the throw stays what the page gets.
    if (failure && !(answer && answer->has_value())) answer = std::move(failure);
    if (state_->settled || !answer) return;
    state_->settled = true;
  }
  state_->deliver(std::move(*answer));
}

void handle_call(const std::shared_ptr<PageCall>& call,
                 const std::function<void(const Reply& settle)>& handle) {
  // Copies of the reply go with the call wherever it is handed; each settles the one call.
  const Reply settle = [call](InvokeResult answer) { call->settle(std::move(answer)); };
  call->begin_handling();
  std::optional<InvokeResult> failure;
  guarded(
      "a call of the page", [&] { handle(settle); },
      [&](std::string_view text) {
        failure = std::unexpected(app_error_to_ipc(
            AppError::other(fmt::format("the call could not be answered: {}", text))));
      });
  call->end_handling(std::move(failure));
}

void CommandBridge::attach(WebKitUserContentManager* content) {
  connect_script_message_handler(content, kMessageHandler, G_CALLBACK(on_message), this);
}

int CommandBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, void* data) {
  const auto* self = static_cast<const CommandBridge*>(data);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  // Answered on the main thread, whichever thread settled the call.
  auto call = std::make_shared<PageCall>([reply, context](InvokeResult answer) {
    run_on_main([reply, context, answer = std::move(answer)] {
      answer_script_message(reply, context, answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  handle_call(call, [&](const Reply& settle) {
    // The page's address goes with the call; the page rules (page/) decide whether it may call.
    page::CallOrigin origin{std::string(app::kMainWindowLabel),
                            self->routes_.page_address ? self->routes_.page_address() : ""};
    route_call(json_of_script_value(value), std::move(origin), self->routes_, settle);
  });
  return TRUE;
}

}  // namespace km::shell
