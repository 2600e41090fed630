// How many processors other work keeps busy right now, from two readings of the system's
// processor time counters (/proc/stat), for choosing the model server's thread count.
//
// Pure functions apart from busy_cores_now(), which reads the file twice; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace km::llm {

struct CpuTimes {
  uint64_t busy = 0;   // every counter but idle and iowait
  uint64_t total = 0;  // all counters
};

// The "cpuN" lines of a /proc/stat text by processor number; the summary line is skipped.
std::map<int, CpuTimes> parse_cpu_times(std::string_view stat_text);

// The busy share of the processors in the set between two readings, summed: 3.5 means three
// and a half processors' worth of work. A processor missing from either reading counts as idle.
double busy_cores_between(const std::map<int, CpuTimes>& before,
                          const std::map<int, CpuTimes>& after, const std::set<int>& cpus);

// Two readings the interval apart over the processors this process may run on; none when the
// counters cannot be read.
std::optional<double> busy_cores_now(std::chrono::milliseconds interval);

// The processors this process may run on; empty when they cannot be told.
std::set<int> usable_cpus();

}  // namespace km::llm
