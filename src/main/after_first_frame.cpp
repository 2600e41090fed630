#include "main/after_first_frame.h"

#include <utility>

namespace km::main {

void AfterFirstFrame::defer(std::function<void()> job) {
  if (cancelled_) return;
  if (released_) {
    job();
    return;
  }
  jobs_.push_back(std::move(job));
}

void AfterFirstFrame::release() {
  if (released_ || cancelled_) return;
  released_ = true;
  // Taken out first: a job that defers another one runs it at once.
  auto jobs = std::exchange(jobs_, {});
  for (auto& job : jobs) {
    if (cancelled_) return;
    job();
  }
}

void AfterFirstFrame::cancel() {
  cancelled_ = true;
  jobs_.clear();
}

}  // namespace km::main
