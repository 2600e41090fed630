// Running work on the GTK main thread from any thread.
#pragma once

#include <functional>

namespace km::shell {

// Queues the function on the default main context; it runs on the main loop's thread.
void run_on_main(std::function<void()> fn);

// True on the thread that owns the default main context.
bool on_main_thread();

// On the main thread, after its loop ended: runs the pending work of the main context until
// done() answers true. done() may wait a little; it is asked again after each round.
void serve_main_until(const std::function<bool()>& done);

}  // namespace km::shell
