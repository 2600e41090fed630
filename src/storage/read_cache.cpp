#include "storage/read_cache.h"

#include "util/mutex.h"

namespace km::sqlite {
namespace {

// Caches by connection handle. Each is tied to its connection as the user data of a function
// registered on it, which SQLite destroys when the connection closes: a later connection that
// gets the same handle never sees an earlier one's entries.
Mutex registry_mutex;
std::unordered_map<sqlite3*, ReadCache*> registry KM_GUARDED_BY(registry_mutex);

struct Tie {
  sqlite3* db;
  ReadCache* cache;
};

void untie(void* data) {
  auto* tie = static_cast<Tie*>(data);
  {
    MutexLock lock(registry_mutex);
    auto found = registry.find(tie->db);
    if (found != registry.end() && found->second == tie->cache) registry.erase(found);
  }
  delete tie->cache;
  delete tie;
}

void never_called(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }

}  // namespace

ReadCache* ReadCache::of(Connection& conn) {
  sqlite3* db = conn.handle();
  if (db == nullptr) return nullptr;
  {
    MutexLock lock(registry_mutex);
    if (auto found = registry.find(db); found != registry.end()) return found->second;
  }
  auto* tie = new Tie{db, new ReadCache()};
  {
    MutexLock lock(registry_mutex);
    registry[db] = tie->cache;
  }
  // On failure SQLite calls untie itself, which takes the cache out again.
  if (sqlite3_create_function_v2(db, "km_read_cache_tie", 0, SQLITE_UTF8, tie, never_called,
                                 nullptr, nullptr, untie) != SQLITE_OK) {
    return nullptr;
  }
  return tie->cache;
}

Result<ReadCache::Stamp> ReadCache::stamp_of(Connection& conn) {
  auto version = conn.query("PRAGMA data_version");
  if (!version) return fail(std::move(version.error()));
  auto row = version->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(AppError::db("PRAGMA data_version gave no row"));
  return Stamp{sqlite3_total_changes64(conn.handle()), version->column_int64(0)};
}

ReadCache::Entry* ReadCache::find(std::string_view name) {
  auto found = entries_.find(std::string(name));
  return found == entries_.end() ? nullptr : &found->second;
}

void ReadCache::keep(std::string_view name, Entry entry) {
  entries_.insert_or_assign(std::string(name), std::move(entry));
}

void ReadCache::drop(std::string_view name) { entries_.erase(std::string(name)); }

}  // namespace km::sqlite
