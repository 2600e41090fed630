// A call of the page as the host receives it: the message split, then every kind of argument
// read from its payload, by the keys the commands use.
#include "fuzz_input.h"
#include "ipc/args.h"
#include "ipc/call_context.h"
#include "ipc/call_message.h"
#include "util/shown_text.h"
#include "util/user_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace km::ipc;
  auto message = split_call_message(km::fuzz::as_text(data, size));
  if (!message) return 0;
  CallContext call(message->command, JsonText{message->args}, nullptr);
  for (const char* key : {"path", "date", "id", "tag", "patch", "targets", "enabled"}) {
    auto member = call.member(key);
    if (!member) continue;
    static_cast<void>(decode_text(*member, key));
    static_cast<void>(decode_integer(*member, key));
    static_cast<void>(decode_bool(*member, key));
    static_cast<void>(decode_text_list(*member, key));
    static_cast<void>(decode_optional_text(*member, key));
    if (auto path = decode_text(*member, key)) {
      auto checked = km::util::validate_user_path(*path, {"json", "csv"});
      // A path that passes holds no NUL: the system sees exactly the checked text.
      if (checked && path->find('\0') != std::string::npos) __builtin_trap();
      static_cast<void>(km::util::shown_text(*path));
    }
  }
  return 0;
}
