#include "shell/page_process.h"

#include <cstdlib>

namespace km::shell {
namespace {

constexpr const char* kOptimizingCompiler = "JSC_useDFGJIT";
// Whether the program set the option itself (a value the user chose is handed on unchanged).
bool set_for_the_page = false;

}  // namespace

void prepare_page_process_environment() {
  // The optimizing script compiler holds about 16 MB in the web process; the page's scripts run
  // in short bursts, which the baseline compiler paints as fast.
  set_for_the_page = std::getenv(kOptimizingCompiler) == nullptr;
  if (set_for_the_page) setenv(kOptimizingCompiler, "0", /*overwrite=*/1);
}

GAppLaunchContext* new_outside_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  if (set_for_the_page) g_app_launch_context_unsetenv(context, kOptimizingCompiler);
  return context;
}

}  // namespace km::shell
