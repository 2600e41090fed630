// A thin RAII layer over SQLite that reports failures as AppError::Db.
//
// A Connection is not thread-safe: it is opened without SQLite's own mutex, and the owner (Db)
// serialises every use. Statements are prepared per call and bound by number (?1, ?2, ...).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/app_error.h"

namespace km::sqlite {

// The last error of the connection as a Db error, with SQLite's message.
AppError error_of(sqlite3* db);

// Whether an error, however wrapped, is SQLite's busy refusal: another connection (another
// program) holds the file for longer than the busy timeout.
bool is_busy_error(const AppError& error);

// How a connection's statements wait for a lock that another connection holds: up to 5 s each as
// a rule; not at all once stopped (the program ends, or the file was refused). While the file's
// check on another connection runs, a write gives up at once instead of waiting for the check's
// read to end: a writer waiting there would hold the program's one connection, and every read
// behind it, for as long as the check takes. Such a write is rolled back whole and counted, so
// that its caller can try again once the check has passed. Shared by the connection and whoever
// changes the rule from another thread.
class LockWaits {
 public:
  static constexpr std::chrono::milliseconds kTimeout{5000};

  // The waits of the given connection (none: never a writer).
  explicit LockWaits(sqlite3* db = nullptr) : db_(db) {}

  void begin_check() { checking_ = true; }
  void end_check() { checking_ = false; }
  bool checking() const { return checking_; }
  // From now on every wait gives up at once, a wait in progress too.
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }
  // How many writes gave up because the file's check was running.
  uint64_t writes_turned_back() const { return turned_back_; }

  // SQLite's busy handler: whether to try again after the given number of tries, having waited
  // a little. Called only on the thread that uses the connection.
  bool wait(int tries);

 private:
  sqlite3* const db_;
  std::atomic<bool> checking_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<uint64_t> turned_back_{0};
  std::chrono::steady_clock::time_point first_try_;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  Result<void> bind(int index, std::nullopt_t);
  Result<void> bind(int index, int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, bool value) { return bind(index, int64_t{value}); }
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }

  // Binds the values to ?1, ?2, ... in order.
  template <class... Args>
  Result<void> bind_all(const Args&... args) {
    Result<void> result;
    int index = 0;
    ((result ? (void)(result = bind(++index, args)) : void()), ...);
    return result;
  }

  // Advances to the next row: true when a row is ready, false when done.
  Result<bool> step();
  // Runs a statement that returns no rows to its end.
  Result<void> run();
  Result<void> reset();

  bool is_null(int column) const;
  // The storage class of a column of the current row (SQLITE_INTEGER, SQLITE_TEXT, ...).
  int column_type(int column) const;
  int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  std::optional<int64_t> column_opt_int64(int column) const;
  std::optional<std::string> column_opt_text(int column) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), waits_(std::move(other.waits_)) {}
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // Opens (creating when missing) read-write, without URI names or SQLite's own mutex, with
  // extended result codes, waits for other connections' locks as LockWaits says and foreign
  // keys enforced.
  static Result<Connection> open(const std::filesystem::path& path);
  // Opens an existing file read-only, with the same waits and result codes.
  static Result<Connection> open_read_only(const std::filesystem::path& path);

  // Runs one or more statements without parameters.
  Result<void> execute(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // Prepares, binds and runs a statement that returns no rows.
  template <class... Args>
  Result<void> run(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind_all(args...); !bound) return bound;
    return stmt->run();
  }

  // Prepares and binds a query; the caller steps through its rows.
  template <class... Args>
  Result<Statement> query(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt;
    if (auto bound = stmt->bind_all(args...); !bound) return fail(bound.error());
    return stmt;
  }

  int64_t last_insert_rowid() const;
  int64_t changes() const;
  bool in_transaction() const;
  // The path of the main database file; empty for a temporary or in-memory database.
  std::string file_name() const;
  sqlite3* handle() const { return db_; }
  // The rule of the connection's waits; empty for a connection not opened here.
  const std::shared_ptr<LockWaits>& lock_waits() const { return waits_; }

 private:
  static Result<Connection> open_with(const std::filesystem::path& path, int flags);

  sqlite3* db_ = nullptr;
  std::shared_ptr<LockWaits> waits_;
};

// An explicit transaction ("BEGIN DEFERRED"); rolled back unless commit() succeeded.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Result<void> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

// Runs body inside one transaction: COMMIT when it succeeds, ROLLBACK when it fails.
template <class F>
auto in_transaction(Connection& conn, F&& body) -> decltype(body()) {
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(tx.error());
  auto result = body();
  if (!result) return result;
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return result;
}

}  // namespace km::sqlite
