#include "shell/page_process.h"

#include <cstdlib>

namespace km::shell {

void prepare_page_process_environment() {
  // The optimizing script compiler holds about 16 MB in the web process; the page's scripts run
  // in short bursts, which the baseline compiler paints as fast.
  setenv("JSC_useDFGJIT", "0", /*overwrite=*/0);
}

}  // namespace km::shell
