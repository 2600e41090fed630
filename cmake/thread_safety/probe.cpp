// Compiled when the build is configured with KM_THREAD_SAFETY: without KM_PROBE_LOCKED the
// analysis must refuse it (a guarded member read without its mutex), with it the file must
// compile. Together they show that the analysis is on and sees util/mutex.h's annotations.
#include "util/mutex.h"

namespace {

struct Counter {
  km::Mutex mutex;
  int value KM_GUARDED_BY(mutex) = 0;
};

int read(Counter& counter) {
#ifdef KM_PROBE_LOCKED
  km::MutexLock lock(counter.mutex);
#endif
  return counter.value;
}

}  // namespace

int main() {
  Counter counter;
  return read(counter);
}
