#include "util/utf8_lossy.h"

#include <gtest/gtest.h>

#include <string>

namespace km::util {
namespace {

TEST(Utf8Lossy, ReplacesOnlyIllFormedSequences) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"/home/u/スクショ/a.webp", "/home/u/スクショ/a.webp"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xE3\x81", "\uFFFD"},                  // a truncated three-byte sequence is one unit
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong forms are refused byte by byte
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is not a scalar value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace km::util
