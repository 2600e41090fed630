#include "storage/file_check.h"

#include <fmt/format.h>

namespace km::storage {
namespace {
AppError interrupted_error() { return AppError::db(sqlite3_errstr(SQLITE_INTERRUPT)); }

int stop_when_interrupted(void* interrupted) {
  return static_cast<std::atomic<bool>*>(interrupted)->load() ? 1 : 0;
}
}  // namespace

Result<std::shared_ptr<FileCheck>> FileCheck::begin(sqlite::Connection& writer) {
  constexpr std::string_view kFirstRead = "SELECT count(*) FROM sqlite_master";
  if (auto read = writer.execute(kFirstRead); !read) return fail(read.error());
  auto conn = sqlite::Connection::open_read_only(writer.file_name());
  if (!conn) return fail(conn.error());
  // The read starts with the first page read, not with BEGIN.
  if (auto begun = conn->execute(fmt::format("BEGIN; {}", kFirstRead)); !begun) {
    return fail(begun.error());
  }
  writer.lock_waits()->begin_check();
  std::shared_ptr<FileCheck> check(new FileCheck(std::move(*conn), writer.lock_waits()));
  {
    MutexLock lock(check->mutex_);
    sqlite3_progress_handler(check->conn_.handle(), 1000, stop_when_interrupted,
                             &check->interrupted_);
  }
  return check;
}

FileCheck::~FileCheck() {
  MutexLock lock(mutex_);
  // Writes never get through a check that has not passed: they fail, and the collector keeps
  // its samples.
  if (!passed_) writer_->stop();
  conn_ = sqlite::Connection();
}

Result<void> FileCheck::run() {
  {
    MutexLock lock(mutex_);
    if (verdict_) return *verdict_;
  }
  Result<void> checked = check_unlocked();
  MutexLock lock(mutex_);
  if (checked && interrupted_) checked = fail(interrupted_error());
  const bool stopped_for_a_write =
      !checked && gave_way_ &&
      checked.error().detail.find(sqlite3_errstr(SQLITE_INTERRUPT)) != std::string::npos;
  if (stopped_for_a_write) {
    // Refuses nothing: the file was sound at the start, and only a damage found counts.
    passed_ = true;
    stopped_for_a_write_ = true;
    conn_ = sqlite::Connection();
    writer_->end_check();
  } else if (checked) {
    // The read ends before the writes may go on, so that none of them is turned back after the
    // verdict.
    passed_ = true;
    conn_ = sqlite::Connection();
    writer_->end_check();
  } else {
    // A damaged file keeps the read: the program's writes fail from now on instead of waiting.
    // An interrupted check does the same, for the program is ending.
    writer_->stop();
  }
  verdict_ = checked;
  verdict_given_.notify_all();
  return checked;
}

Result<void> FileCheck::wait_verdict() {
  MutexLock lock(mutex_);
  while (!verdict_ && !interrupted_) verdict_given_.wait(mutex_);
  if (verdict_) return *verdict_;
  return fail(interrupted_error());
}

void FileCheck::give_way() {
  gave_way_ = true;
  interrupt();
}

void FileCheck::interrupt() {
  MutexLock lock(mutex_);
  interrupted_ = true;
  verdict_given_.notify_all();
}

}  // namespace km::storage
