#include "storage/sqlite.h"

#include <thread>

namespace km::sqlite {

AppError error_of(sqlite3* db) {
  if (db == nullptr) return AppError::db("out of memory");
  return AppError::db(sqlite3_errmsg(db));
}

bool is_busy_error(const AppError& error) {
  // Every failure carries SQLite's message, which for a busy file is the one text of the busy
  // code (whatever extended code came with it); wrappers only put words before it.
  return error.detail.find(sqlite3_errstr(SQLITE_BUSY)) != std::string::npos;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

namespace {
Result<void> check(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(error_of(db));
}
}  // namespace

Result<void> Statement::bind(int index, std::nullopt_t) {
  return check(db_, sqlite3_bind_null(stmt_, index));
}
Result<void> Statement::bind(int index, int64_t value) {
  return check(db_, sqlite3_bind_int64(stmt_, index, value));
}
Result<void> Statement::bind(int index, double value) {
  return check(db_, sqlite3_bind_double(stmt_, index, value));
}
Result<void> Statement::bind(int index, std::string_view value) {
  return check(db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                        SQLITE_UTF8));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_of(db_));
}

Result<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

Result<void> Statement::reset() { return check(db_, sqlite3_reset(stmt_)); }

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }
int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Statement::column_text(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column));
}
std::optional<int64_t> Statement::column_opt_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int64(column);
}
std::optional<std::string> Statement::column_opt_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    waits_ = std::move(other.waits_);
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

bool LockWaits::wait(int tries) {
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) first_try_ = now;
  if (stopped_) return false;
  // A connection that holds a write transaction and finds the file busy waits for the readers
  // to leave; while the check runs, one of them is the check.
  if (checking_ && db_ != nullptr && sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_WRITE) {
    ++turned_back_;
    return false;
  }
  if (now - first_try_ >= kTimeout) return false;
  // Short steps at first, as SQLite's own timeout takes them, so that a lock held for a moment
  // costs a moment; then steps short enough that a stop is seen at once.
  static constexpr int kFirstSteps[] = {1, 2, 5};
  const int step = tries < 3 ? kFirstSteps[tries] : 10;
  std::this_thread::sleep_for(std::chrono::milliseconds(step));
  return !stopped_;
}

namespace {
int wait_for_lock(void* waits, int tries) {
  return static_cast<LockWaits*>(waits)->wait(tries) ? 1 : 0;
}
}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& path) {
  auto conn = open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return conn;
  // The switch, not a PRAGMA statement, keeps the connection's statement list to what we run.
  int enabled = 0;
  if (sqlite3_db_config(conn->handle(), SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled) != SQLITE_OK ||
      !enabled) {
    return fail(AppError::db("foreign keys cannot be enforced"));
  }
  return conn;
}

Result<Connection> Connection::open_read_only(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

Result<Connection> Connection::open_with(const std::filesystem::path& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return fail(error_of(raw));
  sqlite3_extended_result_codes(raw, 1);
  conn.waits_ = std::make_shared<LockWaits>(raw);
  sqlite3_busy_handler(raw, wait_for_lock, conn.waits_.get());
  return conn;
}

Result<void> Connection::execute(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string description = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return fail(AppError::db(description));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(error_of(db_));
  return Statement(db_, stmt);
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string Connection::file_name() const {
  const char* file = sqlite3_db_filename(db_, "main");
  return file != nullptr ? file : "";
}

Result<Transaction> Transaction::begin(Connection& conn) {
  if (auto begun = conn.execute("BEGIN DEFERRED"); !begun) return fail(begun.error());
  return Transaction(&conn);
}

Transaction::~Transaction() {
  if (conn_ != nullptr && conn_->in_transaction()) (void)conn_->execute("ROLLBACK");
}

Result<void> Transaction::commit() {
  auto committed = conn_->execute("COMMIT");
  if (committed) conn_ = nullptr;
  return committed;
}

}  // namespace km::sqlite
