// The name a save dialog hands back: a name typed without the chosen file type's extension gets
// it, as desktop programs do, so "noext" in a CSV dialog saves "noext.csv".
#pragma once

#include <filesystem>

#include "platform/dialogs.h"

namespace km::shell {

// The chosen path, with the filter's first extension added when the name ends in none of the
// filter's extensions (compared without regard to letter case). No filter, or one that accepts
// any name ("*"), leaves the path as it is.
std::filesystem::path with_filter_extension(const std::filesystem::path& chosen,
                                            const platform::FileFilter* filter);

}  // namespace km::shell
