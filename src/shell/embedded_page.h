// The page's files compiled into the program (generated from ui/dist at build time).
#pragma once

#include <span>

#include "shell/assets.h"

namespace km::shell {

std::span<const EmbeddedAsset> embedded_page();

}  // namespace km::shell
