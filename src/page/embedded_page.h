// The page's files compiled into the program (generated from ui/dist at build time).
#pragma once

#include <span>

#include "page/assets.h"

namespace km::page {

std::span<const EmbeddedAsset> embedded_page();

}  // namespace km::page
