// The update state the page shows in its update block, its wire form, and the failures of the
// update operations with the kind the page is told.
//
// Plain values; callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace km::updater {

enum class UpdatePhase { Idle, Checking, UpToDate, Available, Downloading, Failed };

enum class UpdateErrorKind { NotConfigured, Network, Server, Signature, Unknown };

// "idle", "checking", "upToDate", "available", "downloading", "failed".
std::string_view phase_name(UpdatePhase phase);
// "notConfigured", "network", "server", "signature", "unknown".
std::string_view error_kind_name(UpdateErrorKind kind);

struct UpdateState {
  UpdatePhase phase = UpdatePhase::Idle;
  std::optional<std::string> version;
  std::optional<uint64_t> downloaded_bytes;
  std::optional<uint64_t> total_bytes;
  std::optional<uint8_t> percent;
  std::optional<UpdateErrorKind> error;
  std::optional<std::string> notes;

  bool operator==(const UpdateState&) const = default;
};

// A check or an installation is under way.
bool is_busy(UpdatePhase phase);

// The seven keys in their fixed order, absent fields as null.
nlohmann::ordered_json state_to_wire(const UpdateState& state);

UpdateState phase_state(UpdatePhase phase);
UpdateState failed_state(UpdateErrorKind kind);
// "available" with the version as given and the notes trimmed of Unicode white space; blank or
// absent notes leave `notes` absent.
UpdateState available_state(std::string version, const std::optional<std::string>& notes);

// What went wrong in a check, download or installation: the kind the page sees and the text the
// warning log gets.
struct UpdateFailure {
  UpdateErrorKind kind = UpdateErrorKind::Unknown;
  std::string text;
};

template <class T>
using UpdateResult = std::expected<T, UpdateFailure>;

inline std::unexpected<UpdateFailure> update_failure(UpdateErrorKind kind, std::string text) {
  return std::unexpected(UpdateFailure{kind, std::move(text)});
}

}  // namespace km::updater
