// What the window benchmarks share: the fixture days they write into the program's database,
// the program's processes as the kernel lists them, and how figures are summed up and printed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite.h"

namespace km::testing {
class DesktopSession;
class PageDriver;
}  // namespace km::testing

namespace km::bench {

// The UTC date (YYYY-MM-DD) of a moment in seconds.
std::string utc_date(int64_t secs);
int64_t now_secs();

void set_setting(sqlite::Connection& conn, std::string_view key, std::string_view value);
// Creates this computer's window, away and page buckets.
void add_device_buckets(sqlite::Connection& conn);

// The fixture day, laid out from `from` (seconds): windows of three apps under two categories, a
// page, away time, a note, a timer session and two screenshot files, over two and a half hours.
// `date` is the logical day it belongs to (the screenshots' folder).
void write_fixture_day(sqlite::Connection& conn, const std::filesystem::path& app_data,
                       int64_t from, const std::string& date);
// A few window events from `from`: a second ordinary day to move to.
void write_small_day(sqlite::Connection& conn, int64_t from);
// `items` window events of four seconds each from `from`.
void write_large_day(sqlite::Connection& conn, int64_t from, int items);

// Writes the file out and drops its pages from the page cache: the next read comes from the disk,
// as the first after a login. False when it could not be done.
bool drop_from_page_cache(const std::filesystem::path& file);

struct ProgramProcess {
  pid_t pid = 0;
  std::string name;  // the kernel's short name (comm)
};
// The program started from KM_PROGRAM on this X display and every process below it.
std::vector<ProgramProcess> program_processes(const std::string& display);
// A process's memory in MB, from smaps_rollup. Pss shares each page among the processes that map
// it, so it moves with whatever else maps the same libraries (other WebKit programs on the
// machine); the private pages are the process's alone.
struct Memory {
  double rss = 0;
  double pss = 0;
  double private_pages = 0;
};
std::optional<Memory> memory_mb(pid_t pid);
// When the process started, in milliseconds since the epoch (10 ms steps).
std::optional<double> started_at_epoch_ms(pid_t pid);

// A start of the program by the driver, to the page's first painted frame ("km:first-paint"):
// from the program process's own start (10 ms steps), the part of it before the page began to
// load (its time origin), and from the driver's request.
struct FirstPaint {
  double process_to_paint = 0;
  double process_to_load = 0;
  double request_to_paint = 0;
  // The frame's moment, in milliseconds since the epoch.
  double painted_at_epoch_ms = 0;
};
std::optional<FirstPaint> start_to_first_paint(km::testing::DesktopSession& session,
                                               km::testing::PageDriver& page);

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};
Spread spread(std::vector<double> values);
// "nproc 8, load 4.69 8.91 13.16": printed beside every figure.
std::string machine_line();

}  // namespace km::bench
