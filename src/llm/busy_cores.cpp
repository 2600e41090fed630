#include "llm/busy_cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace km::llm {
namespace {

std::optional<std::string> read_proc_stat() {
  std::ifstream in("/proc/stat");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::map<int, CpuTimes> parse_cpu_times(std::string_view text) {
  std::map<int, CpuTimes> times;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    int cpu = 0;
    const char* p = line.data() + 3;
    const char* last = line.data() + line.size();
    auto [after_id, ec] = std::from_chars(p, last, cpu);
    if (ec != std::errc()) continue;
    // user nice system idle iowait irq softirq steal guest guest_nice; guest time is already
    // part of user time, so only the first eight are added.
    CpuTimes t;
    p = after_id;
    for (int field = 0; field < 8 && p < last; ++field) {
      while (p < last && *p == ' ') ++p;
      uint64_t value = 0;
      auto [next, field_ec] = std::from_chars(p, last, value);
      if (field_ec != std::errc()) break;
      p = next;
      t.total += value;
      if (field != 3 && field != 4) t.busy += value;
    }
    times[cpu] = t;
  }
  return times;
}

double busy_cores_between(const std::map<int, CpuTimes>& before,
                          const std::map<int, CpuTimes>& after, const std::set<int>& cpus) {
  double busy = 0;
  for (int cpu : cpus) {
    auto a = before.find(cpu);
    auto b = after.find(cpu);
    if (a == before.end() || b == after.end()) continue;
    if (b->second.total <= a->second.total || b->second.busy < a->second.busy) continue;
    const double spent = static_cast<double>(b->second.total - a->second.total);
    busy += std::min(1.0, static_cast<double>(b->second.busy - a->second.busy) / spent);
  }
  return busy;
}

std::set<int> usable_cpus() {
  std::set<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.insert(cpu);
  }
  return cpus;
}

std::optional<double> busy_cores_now(std::chrono::milliseconds interval) {
  const std::set<int> cpus = usable_cpus();
  auto first = read_proc_stat();
  if (cpus.empty() || !first) return std::nullopt;
  std::this_thread::sleep_for(interval);
  auto second = read_proc_stat();
  if (!second) return std::nullopt;
  return busy_cores_between(parse_cpu_times(*first), parse_cpu_times(*second), cpus);
}

}  // namespace km::llm
