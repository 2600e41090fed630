// Db: the program's one SQLite connection behind one blocking lock.
//
// Every command and task takes the lock for each database operation and holds it for the whole
// statement sequence, including reading rows. A failure while the lock is held leaves the
// connection usable for the next user.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "storage/settings_repo.h"
#include "storage/sqlite.h"
#include "util/mutex.h"

namespace km::app {

// Tells the page that the stored settings changed, whoever wrote them (a command, the tour, a
// sync pass), so that open screens read them again. No payload.
inline constexpr const char* kSettingsChangedEvent = "settings-changed";

class Db {
 public:
  explicit Db(sqlite::Connection conn)
      : waits_(conn.lock_waits() ? conn.lock_waits() : std::make_shared<sqlite::LockWaits>()),
        conn_(std::move(conn)) {}

  // The connection, reachable only while the guard lives; the guard holds the lock from lock()
  // to the end of its scope. The lock is not recursive: taking it again in the same scope is
  // refused by the analysis (it would hang).
  class KM_SCOPED_CAPABILITY Guard {
   public:
    ~Guard() KM_RELEASE() {
      db_->mutex_.unlock();
      db_->announce_settings_writes();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    sqlite::Connection& conn() { return connection(); }
    sqlite::Connection* operator->() { return &connection(); }
    sqlite::Connection& operator*() { return connection(); }

   private:
    friend class Db;
    explicit Guard(Db* db) KM_ACQUIRE(db->mutex_) : db_(db) { db_->mutex_.lock(); }
    // The guard's life is the lock's: while it exists, db_->mutex_ is held. The analysis cannot
    // tie the guard's db_ to the caller's Db, so it is told here.
    sqlite::Connection& connection() KM_NO_THREAD_SAFETY_ANALYSIS { return db_->conn_; }
    Db* db_;
  };

  // The analysis follows the returned guard in the caller (it releases at the end of the
  // caller's scope), not the hand-over inside.
  Guard lock() KM_ACQUIRE(mutex_) KM_NO_THREAD_SAFETY_ANALYSIS { return Guard(this); }

  // Called after a lock is released when shown settings were written since the last call (on
  // the releasing thread, without the lock). Set once, before the Db is shared.
  void on_settings_written(std::function<void()> notify) { settings_written_ = std::move(notify); }

  // How the connection waits for other connections' locks; changed without the lock, from any
  // thread (the program's end stops every wait).
  sqlite::LockWaits& lock_waits() const { return *waits_; }
  // The file's check has not passed yet: a write would wait for it, holding the lock meanwhile.
  bool writes_wait_for_check() const { return waits_->checking(); }

 private:
  void announce_settings_writes() noexcept {
    if (!settings_written_) return;
    const uint64_t writes = storage::shown_setting_writes();
    if (announced_writes_.exchange(writes) == writes) return;
    try {
      settings_written_();
    } catch (...) {
      // An announcement that fails costs the page a fresh look, never the write.
    }
  }

  std::function<void()> settings_written_;
  std::atomic<uint64_t> announced_writes_{storage::shown_setting_writes()};
  const std::shared_ptr<sqlite::LockWaits> waits_;
  Mutex mutex_;
  sqlite::Connection conn_ KM_GUARDED_BY(mutex_);
};

}  // namespace km::app
