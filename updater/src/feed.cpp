#include "updater/feed.h"

#include <curl/curl.h>

#include <memory>
#include <set>

namespace km::updater {
namespace {

using Json = nlohmann::json;

constexpr size_t kMaxFeedBytes = 4u << 20;

std::unexpected<UpdateFailure> server_failure(std::string text) {
  return update_failure(UpdateErrorKind::Server, std::move(text));
}

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// An absolute URL by libcurl's reader; the reader's message otherwise.
std::optional<std::string> url_error(const std::string& text) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return std::string("cannot parse URLs");
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
  if (code != CURLUE_OK) return std::string(curl_url_strerror(code)) + ": " + text;
  return std::nullopt;
}

std::string url_scheme(const std::string& text) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  char* scheme = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return {};
  }
  std::string result = scheme;
  curl_free(scheme);
  return result;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string percent_encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : version) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '+') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

bool digits_at(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// RFC 3339 date-time: "2026-12-15T09:30:00Z", optional fraction, "Z" or a "+hh:mm" offset.
std::optional<std::string> rfc3339_error(std::string_view text) {
  int year, month, day, hour, minute, second;
  if (!digits_at(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !digits_at(text, 5, 2, month) || text[7] != '-' || !digits_at(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits_at(text, 11, 2, hour) ||
      text[13] != ':' || !digits_at(text, 14, 2, minute) || text[16] != ':' ||
      !digits_at(text, 17, 2, second)) {
    return "input is not in RFC 3339 form";
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60) {
    return "input is out of range";
  }
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return "input is not in RFC 3339 form";
  }
  std::string_view zone = text.substr(at);
  int zone_hour, zone_minute;
  if (zone == "Z" || zone == "z") return std::nullopt;
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits_at(zone, 1, 2, zone_hour) &&
      zone[3] == ':' && digits_at(zone, 4, 2, zone_minute)) {
    if (zone_hour > 23 || zone_minute > 59) return "input is out of range";
    return std::nullopt;
  }
  return "input is not in RFC 3339 form";
}

// Reads JSON and names the first key given twice in one object.
struct StrictJson {
  Json value;
  std::optional<std::string> duplicate;
};

std::optional<StrictJson> read_json(std::string_view text) {
  StrictJson result;
  std::vector<std::set<std::string>> open_objects;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second && !result.duplicate) {
          result.duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  result.value = Json::parse(text.begin(), text.end(), callback, false);
  if (result.value.is_discarded()) return std::nullopt;
  return result;
}

// The text at `key`: absent or null → none; another type → the failure.
UpdateResult<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) {
    return server_failure(std::string("invalid type: expected a string for `") + key + "`");
  }
  return std::optional<std::string>(found->get<std::string>());
}

UpdateResult<Manifest::Entry> platform_entry(const Json& value, const std::string& key) {
  if (!value.is_object())
    return server_failure("invalid type: expected an object for `" + key + "`");
  auto url = optional_text(value, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = optional_text(value, "signature");
  if (!signature) return std::unexpected(signature.error());
  if (!*url) return server_failure("missing field `url` in `" + key + "`");
  if (!*signature) return server_failure("missing field `signature` in `" + key + "`");
  if (auto error = url_error(**url)) return server_failure(*error);
  return Manifest::Entry{**url, **signature};
}

}  // namespace

std::vector<std::string> platform_keys(const RunningBuild& build) {
  std::string base = build.target + "-" + build.arch;
  if (build.bundle_type.empty() || build.bundle_type == "unknown") return {base};
  return {base + "-" + build.bundle_type, base};
}

UpdateResult<Manifest> parse_manifest(std::string_view json_text) {
  auto read = read_json(json_text);
  if (!read) {
    return update_failure(UpdateErrorKind::Network,
                          "error decoding response body: the release answer is not JSON");
  }
  if (read->duplicate) return server_failure("duplicate field `" + *read->duplicate + "`");
  const Json& json = read->value;
  if (!json.is_object()) return server_failure("invalid type: expected a release object");

  Manifest manifest;
  bool has_version = json.contains("version");
  bool has_name = json.contains("name");
  if (has_version && has_name) return server_failure("duplicate field `version`");
  if (!has_version && !has_name) return server_failure("missing field `version`");
  const Json& version = json.at(has_version ? "version" : "name");
  if (!version.is_string()) return server_failure("invalid type: expected a string for `version`");
  std::string_view version_text = version.get_ref<const std::string&>();
  while (version_text.starts_with('v')) version_text.remove_prefix(1);
  auto parsed = parse_semver(version_text);
  if (!parsed) {
    return server_failure("invalid semantic version: " + version.get<std::string>());
  }
  manifest.version = std::move(*parsed);

  auto notes = optional_text(json, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);
  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  if (*pub_date) {
    if (auto error = rfc3339_error(**pub_date)) {
      return server_failure("invalid value for `pub_date`: " + *error);
    }
  }
  manifest.pub_date = std::move(*pub_date);

  if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object())
      return server_failure("invalid type: expected an object for `platforms`");
    manifest.platform_form = true;
    for (const auto& [key, value] : platforms->items()) {
      auto entry = platform_entry(value, key);
      if (!entry) return std::unexpected(entry.error());
      manifest.entries.emplace_back(key, std::move(*entry));
    }
    return manifest;
  }
  auto url = optional_text(json, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = optional_text(json, "signature");
  if (!signature) return std::unexpected(signature.error());
  if (!*url) return server_failure("the `url` field was not set on the updater response");
  if (!*signature)
    return server_failure("the `signature` field was not set on the updater response");
  if (auto error = url_error(**url)) return server_failure(*error);
  manifest.entries.emplace_back("", Manifest::Entry{**url, **signature});
  return manifest;
}

std::string fill_endpoint(std::string_view endpoint, const RunningBuild& build) {
  std::string url(endpoint);
  std::string version = percent_encode_version(build.version);
  const std::pair<std::string_view, const std::string*> values[] = {
      {"current_version", &version},
      {"target", &build.target},
      {"arch", &build.arch},
      {"bundle_type", &build.bundle_type}};
  for (const auto& [name, value] : values) {
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  }
  for (const auto& [name, value] : values) {
    replace_all(url, "{{" + std::string(name) + "}}", *value);
  }
  return url;
}

bool uses_https(const std::string& url) { return url_scheme(url) == "https"; }

UpdateResult<void> check_endpoints_secure(const std::vector<std::string>& endpoints) {
  for (const auto& endpoint : endpoints) {
    if (!uses_https(endpoint)) {
      return update_failure(UpdateErrorKind::NotConfigured,
                            "The configured updater endpoint must use a secure protocol like "
                            "`https`.");
    }
  }
  return {};
}

UpdateResult<std::optional<ReleaseRecord>> check_feed(const FeedConfig& config,
                                                      const RunningBuild& build,
                                                      std::stop_token stop) {
  if (config.endpoints.empty()) {
    return update_failure(UpdateErrorKind::NotConfigured,
                          "Updater does not have any endpoints set.");
  }
  HttpOptions options = config.http;
  options.accept = "application/json";
  options.https_only = true;
  options.stop = stop;
  std::optional<UpdateFailure> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : config.endpoints) {
    std::string url = fill_endpoint(endpoint, build);
    if (auto error = url_error(url)) return update_failure(UpdateErrorKind::NotConfigured, *error);
    auto answer = http_get(url, options, kMaxFeedBytes);
    if (!answer) {
      if (stop.stop_requested()) return std::unexpected(answer.error());
      remembered = answer.error();
      continue;
    }
    if (answer->status < 200 || answer->status > 299) continue;
    if (answer->status == 204) return std::optional<ReleaseRecord>();
    auto read = parse_manifest(answer->body);
    if (!read) {
      if (read.error().kind == UpdateErrorKind::Network) return std::unexpected(read.error());
      remembered = read.error();
      continue;
    }
    remembered.reset();
    manifest = std::move(*read);
    break;
  }
  if (remembered) return std::unexpected(*remembered);
  if (!manifest) return server_failure("Could not fetch a valid release JSON from the remote");

  auto running = parse_semver(build.version);
  bool newer = running && compare_semver(manifest->version, *running) > 0;

  const Manifest::Entry* entry = nullptr;
  std::vector<std::string> keys = platform_keys(build);
  if (!manifest->platform_form) {
    entry = &manifest->entries.front().second;
  } else {
    for (const auto& key : keys) {
      for (const auto& [name, candidate] : manifest->entries) {
        if (name == key) {
          entry = &candidate;
          break;
        }
      }
      if (entry != nullptr) break;
    }
  }
  if (entry == nullptr) {
    std::string tried = "[";
    for (size_t i = 0; i < keys.size(); ++i) tried += (i ? ", \"" : "\"") + keys[i] + "\"";
    tried += "]";
    return server_failure("None of the fallback platforms `" + tried +
                          "` were found in the response `platforms` object");
  }
  if (!newer) return std::optional<ReleaseRecord>();
  return std::optional<ReleaseRecord>(ReleaseRecord{semver_text(manifest->version), manifest->notes,
                                                    manifest->pub_date, entry->url,
                                                    entry->signature});
}

}  // namespace km::updater
