#include "updater/state.h"

#include "deeplink_parser/route.h"

namespace km::updater {

std::string_view phase_name(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::Idle:
      return "idle";
    case UpdatePhase::Checking:
      return "checking";
    case UpdatePhase::UpToDate:
      return "upToDate";
    case UpdatePhase::Available:
      return "available";
    case UpdatePhase::Downloading:
      return "downloading";
    case UpdatePhase::Failed:
      return "failed";
  }
  return "idle";
}

std::string_view error_kind_name(UpdateErrorKind kind) {
  switch (kind) {
    case UpdateErrorKind::NotConfigured:
      return "notConfigured";
    case UpdateErrorKind::Network:
      return "network";
    case UpdateErrorKind::Server:
      return "server";
    case UpdateErrorKind::Signature:
      return "signature";
    case UpdateErrorKind::Unknown:
      return "unknown";
  }
  return "unknown";
}

bool is_busy(UpdatePhase phase) {
  return phase == UpdatePhase::Checking || phase == UpdatePhase::Downloading;
}

nlohmann::ordered_json state_to_wire(const UpdateState& state) {
  auto or_null = [](const auto& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
  };
  nlohmann::ordered_json wire = nlohmann::ordered_json::object();
  wire["phase"] = phase_name(state.phase);
  wire["version"] = or_null(state.version);
  wire["downloadedBytes"] = or_null(state.downloaded_bytes);
  wire["totalBytes"] = or_null(state.total_bytes);
  wire["percent"] = state.percent ? nlohmann::ordered_json(static_cast<unsigned>(*state.percent))
                                  : nlohmann::ordered_json();
  wire["error"] = state.error ? nlohmann::ordered_json(error_kind_name(*state.error))
                              : nlohmann::ordered_json();
  wire["notes"] = or_null(state.notes);
  return wire;
}

UpdateState phase_state(UpdatePhase phase) {
  UpdateState state;
  state.phase = phase;
  return state;
}

UpdateState failed_state(UpdateErrorKind kind) {
  UpdateState state = phase_state(UpdatePhase::Failed);
  state.error = kind;
  return state;
}

UpdateState available_state(std::string version, const std::optional<std::string>& notes) {
  UpdateState state = phase_state(UpdatePhase::Available);
  state.version = std::move(version);
  if (notes) {
    std::string_view trimmed = deeplink::trim_unicode_space(*notes);
    if (!trimmed.empty()) state.notes = std::string(trimmed);
  }
  return state;
}

}  // namespace km::updater
