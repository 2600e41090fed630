// The page's embedded files: brotli streams, lookups and request paths.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

#include "page/assets.h"

namespace km::page {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

TEST(BrotliDecompress, GivesBackTheFileAcrossManyOutputBuffers) {
  std::string page;
  for (int i = 0; i < 5000; ++i) page += "<div id=\"root\">" + std::to_string(i) + "</div>\n";
  auto stored = compress(page);
  ASSERT_LT(stored.size(), page.size());
  EXPECT_EQ(brotli_decompress(stored).value(), page);
  EXPECT_EQ(brotli_decompress(compress("")).value(), "");
}

TEST(BrotliDecompress, RefusesDamagedTruncatedAndPaddedStreams) {
  std::string page(20000, 'x');
  for (size_t i = 0; i < page.size(); i += 7) page[i] = static_cast<char>('a' + i % 26);
  auto stored = compress(page);

  auto truncated = stored;
  truncated.resize(stored.size() / 2);
  EXPECT_FALSE(brotli_decompress(truncated));

  auto padded = stored;
  padded.push_back(0);
  EXPECT_FALSE(brotli_decompress(padded));

  std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x12, 0x34};
  EXPECT_FALSE(brotli_decompress(garbage));
  EXPECT_FALSE(brotli_decompress({}));
}

TEST(AssetTable, FindsExactPathsOnly) {
  static const std::uint8_t kBytes[] = {1, 2, 3};
  const EmbeddedAsset table[] = {{"/index.html", kBytes}, {"/assets/index-abc.js", kBytes}};
  EXPECT_EQ(find_asset(table, "/index.html"), &table[0]);
  EXPECT_EQ(find_asset(table, "/assets/index-abc.js"), &table[1]);
  EXPECT_EQ(find_asset(table, "/assets/index-abc.JS"), nullptr);
  EXPECT_EQ(find_asset(table, "index.html"), nullptr);
  EXPECT_EQ(find_asset(table, "/"), nullptr);
}

TEST(AssetRequestPath, MapsTheRootAndDropsQueryAndFragment) {
  struct Case {
    const char* url_path;
    const char* request;
  };
  for (const auto& c :
       {Case{"", "/index.html"}, Case{"/", "/index.html"}, Case{"/?x=1", "/index.html"},
        Case{"/index.html#/settings", "/index.html"}, Case{"/assets/a.js?v=2", "/assets/a.js"},
        Case{"assets/a.css", "/assets/a.css"}}) {
    EXPECT_EQ(asset_request_path(c.url_path), c.request) << c.url_path;
  }
}

TEST(MimeType, FollowsTheExtension) {
  EXPECT_EQ(mime_type_for_path("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for_path("/assets/index-x.js"), "text/javascript");
  EXPECT_EQ(mime_type_for_path("/assets/index-x.css"), "text/css");
  EXPECT_EQ(mime_type_for_path("/s/2026-01-02/1.webp"), "image/webp");
  EXPECT_EQ(mime_type_for_path("/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace km::page
