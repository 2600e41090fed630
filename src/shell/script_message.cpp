#include "shell/script_message.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace km::shell {

std::string json_of_script_value(JSCValue* value) {
  std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_to_json(value, 0), g_free);
  return text != nullptr ? std::string(text.get()) : std::string("null");
}

void answer_script_message(WebKitScriptMessageReply* reply, JSCContext* context,
                           const std::expected<std::string, std::string>& answer) {
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    return;
  }
  JSCValue* value = jsc_value_new_string(context, answer->c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void connect_script_message_handler(WebKitUserContentManager* content, const char* name,
                                    void (*callback)(), void* data) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(content, signal.c_str(), callback, data);
}

}  // namespace km::shell
