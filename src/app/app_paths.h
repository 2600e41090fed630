// Where the application keeps its data: $XDG_DATA_HOME (or ~/.local/share) joined with the
// application identifier.
#pragma once

#include <filesystem>

#include "util/app_error.h"

namespace km::app {

inline constexpr const char* kAppIdentifier = "com.kestrowmark.app";

Result<std::filesystem::path> app_data_dir();

}  // namespace km::app
