// The release feed: its configuration, the manifest an endpoint answers with, and the check that
// asks the endpoints in order for a release newer than the running one.
//
// Thread-safe: a check keeps nothing between calls.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "updater/http.h"
#include "updater/state.h"
#include "updater/version.h"

namespace km::updater {

inline constexpr const char* kUpdaterUserAgent = "kestrowmark-updater/1.0";

struct FeedConfig {
  std::vector<std::string> endpoints;  // tried in order
  std::string pubkey;                  // base64 of a minisign public key file
  HttpOptions http;                    // limits and trust; the Accept header is set per request
};

// The processor this code was compiled for, by the name the release feed gives it.
#if defined(__x86_64__)
inline constexpr const char* kCompiledArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr const char* kCompiledArch = "aarch64";
#elif defined(__i386__)
inline constexpr const char* kCompiledArch = "i686";
#elif defined(__arm__)
inline constexpr const char* kCompiledArch = "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr const char* kCompiledArch = "riscv64";
#else
#error "name this processor as the release feed does"
#endif

// What this build of the program is, for the endpoint's placeholders and the platform entry. The
// version is the program's own, handed in by it: the updater knows no version of its own.
struct RunningBuild {
  std::string version;
  std::string target = "linux";
  std::string arch = kCompiledArch;
  std::string bundle_type = "bin";
};

// The platform keys tried, in order: for example "linux-x86_64-bin", then "linux-x86_64".
std::vector<std::string> platform_keys(const RunningBuild& build);

// A release newer than the running one, as the last check found it.
struct ReleaseRecord {
  std::string version;  // canonical, without leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
};

// A manifest read from its JSON text; failures of kind "server" (a text that is not JSON at all:
// "network").
struct Manifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Platform form: key → (url, signature); flat form: one entry under the empty key.
  struct Entry {
    std::string url;
    std::string signature;
  };
  std::vector<std::pair<std::string, Entry>> entries;
  bool platform_form = false;
};
UpdateResult<Manifest> parse_manifest(std::string_view json_text);

// The endpoint with its placeholders filled in ("{{current_version}}", "{{target}}", "{{arch}}",
// "{{bundle_type}}", plain or percent-encoded).
std::string fill_endpoint(std::string_view endpoint, const RunningBuild& build);

// Whether the address reads as an https one (the scheme in any case).
bool uses_https(const std::string& url);

// Rejects endpoints that are not https; checked once when the program starts.
UpdateResult<void> check_endpoints_secure(const std::vector<std::string>& endpoints);

// None: no newer release. Failures carry the kind the page is shown. A stop ends the request
// under way and asks no further endpoint.
UpdateResult<std::optional<ReleaseRecord>> check_feed(const FeedConfig& config,
                                                      const RunningBuild& build,
                                                      std::stop_token stop = {});

}  // namespace km::updater
