// Values read from the database and parsed, kept per connection, so that a reader of a large
// stored text (20,000 categories) does not parse it again on every call.
//
// An entry holds while its connection has changed no row and no other connection has committed
// (SQLite's data version). Once either moved, the entry's source (a cheap read: the stored
// texts) is read again; when it equals the kept source, the parsed value stays too, so only a
// real change costs a parse. Nothing is kept from inside a transaction, which may still roll
// back. The entries of a connection go when it closes. Used under the Db lock, like the
// connection itself; distinct connections may be used from distinct threads.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "storage/sqlite.h"

namespace km::sqlite {

class ReadCache {
 public:
  struct Stamp {
    int64_t changes = 0;
    int64_t data_version = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    std::any source;
    std::any value;
  };

  // The cache of the connection, made on first use; null when none can be attached to it.
  static ReadCache* of(Connection& conn);
  static Result<Stamp> stamp_of(Connection& conn);

  Entry* find(std::string_view name);
  void keep(std::string_view name, Entry entry);
  void drop(std::string_view name);

 private:
  std::unordered_map<std::string, Entry> entries_;
};

// The value parsed from the source: read_source() -> Result<Source>, parse(const Source&) ->
// Result<Value>. A failed read or parse is passed on and nothing is kept.
template <class Source, class Value, class ReadSource, class Parse>
Result<Value> cached_read(Connection& conn, std::string_view name, ReadSource read_source,
                          Parse parse) {
  ReadCache* cache = ReadCache::of(conn);
  auto stamp = ReadCache::stamp_of(conn);
  ReadCache::Entry* entry = cache && stamp ? cache->find(name) : nullptr;
  if (entry != nullptr && entry->stamp == *stamp) {
    return std::any_cast<const Value&>(entry->value);
  }
  auto source = read_source();
  if (!source) return fail(std::move(source.error()));
  const bool settled = cache != nullptr && stamp && !conn.in_transaction();
  if (entry != nullptr && std::any_cast<const Source&>(entry->source) == *source) {
    if (settled) entry->stamp = *stamp;
    return std::any_cast<const Value&>(entry->value);
  }
  Result<Value> value = parse(std::as_const(*source));
  if (!value) return value;
  if (settled) {
    cache->keep(name, ReadCache::Entry{*stamp, std::move(*source), std::any(*value)});
  } else if (entry != nullptr) {
    cache->drop(name);
  }
  return value;
}

}  // namespace km::sqlite
