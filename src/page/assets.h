// The page's files as the program carries them: a table from request path to brotli-compressed
// bytes, generated at build time from the front end's build output. Entries are decompressed on
// every request; nothing is cached.
//
// Thread-safe: the table is immutable static data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/app_error.h"

namespace km::page {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const std::uint8_t> brotli;
};

// The entry stored under exactly this path, or none.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The plain bytes of a brotli stream; a damaged or truncated stream is an error.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

// The content type the page's files are served with, chosen by extension.
std::string_view mime_type_for_path(std::string_view path);

// The request path of a URL path: "/" serves the index page, a query or fragment is cut off.
std::string asset_request_path(std::string_view url_path);

}  // namespace km::page
