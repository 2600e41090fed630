// Start-up work that the page's first painted frame does not need (the update check, the
// collector, the sync pass, the daily scheduler and its purges): held while the page loads, so
// that it takes neither the database nor the processor from it, then run once, in the order it
// was handed in. Main thread only.
#pragma once

#include <functional>
#include <vector>

namespace km::main {

class AfterFirstFrame {
 public:
  // Holds the job until release(); once released, runs it at once; once cancelled, drops it.
  void defer(std::function<void()> job);

  // Runs the held jobs in their order. Later calls do nothing.
  void release();

  // The program is ending: the held jobs are dropped and none runs any more.
  void cancel();

  bool released() const { return released_; }

 private:
  std::vector<std::function<void()>> jobs_;
  bool released_ = false;
  bool cancelled_ = false;
};

}  // namespace km::main
