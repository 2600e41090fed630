#include "llm/model_source_file.h"

#include <fmt/format.h>

#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace km::llm {
namespace {

using nlohmann::json;

// The source and the texts its entries' views point into, kept alive together.
struct OwnedModelSource {
  std::deque<std::string> texts;
  ModelSource source;
};

AppError source_error(std::string text) {
  return AppError::other("モデル取得元の指定が不正です: " + std::move(text));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '.' || c == '_' ||
         c == '-';
}

// A file or repository part: name characters only, and not "." or "..".
bool is_plain_name(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  for (char c : text) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

bool is_repo(std::string_view text) {
  auto slash = text.find('/');
  return slash != std::string_view::npos && is_plain_name(text.substr(0, slash)) &&
         is_plain_name(text.substr(slash + 1));
}

bool is_hex_of_length(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!is_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F')) return false;
  }
  return true;
}

bool is_digest(std::string_view text) { return is_hex_of_length(text, 64); }

// A commit name in full; a branch or tag name would let the served bytes move.
bool is_revision(std::string_view text) {
  if (!is_hex_of_length(text, 40)) return false;
  for (char c : text) {
    if (c >= 'A' && c <= 'F') return false;
  }
  return true;
}

// "http://127.0.0.1" or "https://127.0.0.1", with an optional port, nothing after it.
bool is_loopback_host(std::string_view text) {
  for (std::string_view scheme : {"http://127.0.0.1", "https://127.0.0.1"}) {
    if (!text.starts_with(scheme)) continue;
    std::string_view rest = text.substr(scheme.size());
    if (rest.empty()) return true;
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
    for (char c : rest.substr(1)) {
      if (!is_digit(c)) return false;
    }
    return true;
  }
  return false;
}

Result<void> check_members(const json& object, std::initializer_list<std::string_view> allowed,
                           std::string_view where) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto name : allowed) known = known || key == name;
    if (!known)
      return fail(source_error(fmt::format("{}に未知の項目 \"{}\" があります", where, key)));
  }
  return {};
}

Result<std::string_view> text_member(const json& object, const char* key, std::string_view where,
                                     std::deque<std::string>& texts) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string() ||
      found->get_ref<const std::string&>().empty()) {
    return fail(
        source_error(fmt::format("{}の \"{}\" は空でない文字列でなければなりません", where, key)));
  }
  return texts.emplace_back(found->get<std::string>());
}

Result<uint64_t> size_member(const json& object, const char* key, std::string_view where) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned() || found->get<uint64_t>() == 0) {
    return fail(
        source_error(fmt::format("{}の \"{}\" は正の整数でなければなりません", where, key)));
  }
  return found->get<uint64_t>();
}

Result<model::ModelCatalogEntry> parse_entry(const json& item, size_t index,
                                             std::deque<std::string>& texts) {
  const std::string where = fmt::format("catalog[{}]", index);
  if (!item.is_object()) return fail(source_error(where + " はオブジェクトでなければなりません"));
  if (auto members = check_members(item,
                                   {"id", "repo", "revision", "gguf_file", "gguf_sha256",
                                    "gguf_bytes", "mmproj_file", "mmproj_sha256", "mmproj_bytes"},
                                   where);
      !members) {
    return fail(members.error());
  }
  model::ModelCatalogEntry entry{};
  std::string_view* texts_of_entry[] = {&entry.id,           &entry.repo,        &entry.revision,
                                        &entry.gguf_file,    &entry.gguf_sha256, &entry.mmproj_file,
                                        &entry.mmproj_sha256};
  const char* keys[] = {"id",          "repo",        "revision",     "gguf_file",
                        "gguf_sha256", "mmproj_file", "mmproj_sha256"};
  for (size_t i = 0; i < std::size(keys); ++i) {
    auto text = text_member(item, keys[i], where, texts);
    if (!text) return fail(text.error());
    *texts_of_entry[i] = *text;
  }
  if (!is_repo(entry.repo)) {
    return fail(source_error(where + " の \"repo\" は \"owner/name\" の形でなければなりません"));
  }
  if (!is_revision(entry.revision)) {
    return fail(source_error(
        where + " の \"revision\" は 40 桁の小文字の16進数（コミット）でなければなりません"));
  }
  for (auto [key, name] :
       {std::pair{"gguf_file", entry.gguf_file}, {"mmproj_file", entry.mmproj_file}}) {
    if (!is_plain_name(name)) {
      return fail(source_error(fmt::format(
          "{} の \"{}\" はフォルダを含まないファイル名でなければなりません", where, key)));
    }
  }
  if (entry.gguf_file == entry.mmproj_file) {
    return fail(source_error(where + " の二つのファイル名が同じです"));
  }
  for (auto [key, digest] :
       {std::pair{"gguf_sha256", entry.gguf_sha256}, {"mmproj_sha256", entry.mmproj_sha256}}) {
    if (!is_digest(digest)) {
      return fail(source_error(
          fmt::format("{} の \"{}\" は 64 桁の16進数でなければなりません", where, key)));
    }
  }
  auto gguf_bytes = size_member(item, "gguf_bytes", where);
  if (!gguf_bytes) return fail(gguf_bytes.error());
  auto mmproj_bytes = size_member(item, "mmproj_bytes", where);
  if (!mmproj_bytes) return fail(mmproj_bytes.error());
  entry.gguf_bytes = *gguf_bytes;
  entry.mmproj_bytes = *mmproj_bytes;
  return entry;
}

}  // namespace

Result<std::shared_ptr<ModelSource>> parse_model_source(std::string_view json_text) {
  json root = json::parse(json_text, nullptr, false);
  if (root.is_discarded()) return fail(source_error("JSON として読めません"));
  if (!root.is_object()) return fail(source_error("全体はオブジェクトでなければなりません"));
  if (auto members = check_members(root, {"host", "ca_file", "catalog"}, "全体"); !members) {
    return fail(members.error());
  }
  auto owned = std::make_shared<OwnedModelSource>();
  auto host = text_member(root, "host", "全体", owned->texts);
  if (!host) return fail(host.error());
  if (!is_loopback_host(*host)) {
    return fail(source_error(
        "\"host\" は http://127.0.0.1:<port> か https://127.0.0.1:<port> でなければなりません"));
  }
  owned->source.host = std::string(*host);
  if (root.contains("ca_file")) {
    auto ca = text_member(root, "ca_file", "全体", owned->texts);
    if (!ca) return fail(ca.error());
    owned->source.ca_file = std::filesystem::path(std::string(*ca));
  }
  auto catalog = root.find("catalog");
  if (catalog == root.end() || !catalog->is_array() || catalog->empty()) {
    return fail(source_error("\"catalog\" は空でない配列でなければなりません"));
  }
  std::set<std::string_view> ids;
  for (size_t i = 0; i < catalog->size(); ++i) {
    auto entry = parse_entry((*catalog)[i], i, owned->texts);
    if (!entry) return fail(entry.error());
    if (!ids.insert(entry->id).second) {
      return fail(
          source_error(fmt::format("catalog[{}] の id \"{}\" が重複しています", i, entry->id)));
    }
    owned->source.catalog.push_back(*entry);
  }
  return std::shared_ptr<ModelSource>(owned, &owned->source);
}

Result<std::shared_ptr<ModelSource>> read_model_source_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return fail(
        AppError::other(fmt::format("モデル取得元ファイルを開けません: {}", file.string())));
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto source = parse_model_source(text.str());
  if (!source) {
    return fail(AppError::other(fmt::format("{} ({})", source.error().detail, file.string())));
  }
  return source;
}

}  // namespace km::llm
