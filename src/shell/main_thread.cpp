#include "shell/main_thread.h"

#include <glib.h>

#include "shell/guarded.h"

namespace km::shell {

void run_on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded("work queued for the main thread",
                [&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void serve_main_until(const std::function<bool()>& done) {
  while (!done()) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
}

}  // namespace km::shell
