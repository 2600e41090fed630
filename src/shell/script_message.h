// The two ends of a script message with a reply, shared by the page's channels (the command
// bridge and the view state): what the page posted, and the answer it gets.
//
// Main thread only.
#pragma once

#include <expected>
#include <string>

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace km::shell {

// The JSON text of a value the page posted; "null" for one that has none (undefined, a cycle).
std::string json_of_script_value(JSCValue* value);

// Answers a script message of the page: the text as a string value, or the refusal as an error.
void answer_script_message(WebKitScriptMessageReply* reply, JSCContext* context,
                           const std::expected<std::string, std::string>& answer);

// Registers the handler of that name (with replies) and connects its signal to the callback.
void connect_script_message_handler(WebKitUserContentManager* content, const char* name,
                                    void (*callback)(), void* data);

}  // namespace km::shell
