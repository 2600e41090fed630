// Semantic versions (major.minor.patch, optional pre-release and build metadata) and their order.
//
// Pure functions; callable from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::updater {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"
};

// A strict semantic version; none for anything else (leading zeros, empty identifiers, numbers
// too large, other characters).
std::optional<SemVer> parse_semver(std::string_view text);

// The canonical text: "1.2.3-rc.1+build.5".
std::string semver_text(const SemVer& version);

// Semantic-version precedence, and then build metadata as a tie-break: none first, then
// identifier by identifier (numbers numerically and before words, words by bytes, a shorter list
// first when it is a prefix). So 1.0.2-rc.1 < 1.0.2 < 1.0.2+1 < 1.0.3-beta.1.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace km::updater
