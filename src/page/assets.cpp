#include "page/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace km::page {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  auto found = std::ranges::find(table, path, &EmbeddedAsset::path);
  return found == table.end() ? nullptr : &*found;
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return fail_other("brotli decoder unavailable");

  std::string out;
  std::array<std::uint8_t, 4096> buffer{};
  const std::uint8_t* next_in = compressed.data();
  size_t avail_in = compressed.size();
  for (;;) {
    std::uint8_t* next_out = buffer.data();
    size_t avail_out = buffer.size();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                               &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return fail_other("brotli stream has trailing bytes");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return fail_other("brotli stream is truncated");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fail_other(std::string("brotli stream is damaged: ") +
                          BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

std::string_view mime_type_for_path(std::string_view path) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},        {".txt", "text/plain"},
      {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},       {".wasm", "application/wasm"},
  };
  for (const auto& entry : kTypes) {
    if (path.ends_with(entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

std::string asset_request_path(std::string_view url_path) {
  size_t cut = url_path.find_first_of("?#");
  if (cut != std::string_view::npos) url_path = url_path.substr(0, cut);
  if (url_path.empty() || url_path == "/") return "/index.html";
  if (url_path.front() != '/') return "/" + std::string(url_path);
  return std::string(url_path);
}

}  // namespace km::page
