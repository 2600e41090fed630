// Db: the program's one SQLite connection behind one blocking lock.
//
// Every command and task takes the lock for each database operation and holds it for the whole
// statement sequence, including reading rows. A failure while the lock is held leaves the
// connection usable for the next user.
#pragma once

#include <mutex>

#include "storage/sqlite.h"

namespace km::app {

class Db {
 public:
  explicit Db(sqlite::Connection conn) : conn_(std::move(conn)) {}

  // The connection, reachable only while the guard lives.
  class Guard {
   public:
    sqlite::Connection& conn() { return db_->conn_; }
    sqlite::Connection* operator->() { return &db_->conn_; }
    sqlite::Connection& operator*() { return db_->conn_; }

   private:
    friend class Db;
    explicit Guard(Db* db) : db_(db), lock_(db->mutex_) {}
    Db* db_;
    std::unique_lock<std::mutex> lock_;
  };

  Guard lock() { return Guard(this); }

 private:
  std::mutex mutex_;
  sqlite::Connection conn_;
};

}  // namespace km::app
