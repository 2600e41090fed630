#include "util/blank_text.h"

#include <gtest/gtest.h>

#include <string>

namespace km::util {
namespace {

TEST(BlankText, OnlyUnicodeWhiteSpaceIsBlank) {
  struct Case {
    std::string text;
    bool blank;
  };
  const Case cases[] = {
      {"", true},
      {"   ", true},
      {"\n\r\n", true},
      {"\t\v\f", true},
      {"\u3000\u3000", true},  // ideographic spaces
      {"\u00A0", true},        // no-break space
      {"\u2028\u0085", true},  // line separator, next line
      {" x ", false},
      {"\u3000あ", false},
      {"\u200B", false},  // zero-width space is not White_Space
      {"\xFF", false},    // not UTF-8: content, not space
      {std::string(" \0 ", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_blank_text(c.text), c.blank);
  }
}

}  // namespace
}  // namespace km::util
