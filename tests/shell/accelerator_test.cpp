// Hotkey texts of the settings in the toolkit's accelerator form.
#include "shell/accelerator.h"

#include <gtest/gtest.h>

namespace km::shell {
namespace {

TEST(ToolkitAccelerator, ReadsModifiersWithTheirAliasesAndOneKey) {
  struct Case {
    const char* text;
    const char* accelerator;
  };
  const Case cases[] = {
      {"Control+Shift+S", "<Control><Shift>s"},
      {"ctrl+shift+s", "<Control><Shift>s"},
      {"CommandOrControl+Alt+K", "<Control><Alt>k"},
      {"CmdOrCtrl+Option+1", "<Control><Alt>1"},
      {"Super+Space", "<Super>space"},
      {"Meta+F12", "<Super>F12"},
      {"Shift+F1", "<Shift>F1"},
      {"Control + Shift + Enter", "<Control><Shift>Return"},
      {"Control+ArrowUp", "<Control>Up"},
      {"Control+PageDown", "<Control>Page_Down"},
      {"Control+-", "<Control>minus"},
      {"Control++", "<Control>plus"},
      {"Control+Control+S", "<Control>s"},
      {"F5", "F5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_toolkit_accelerator(c.text).value(), c.accelerator) << c.text;
  }
}

TEST(ToolkitAccelerator, RefusesTextsWithoutExactlyOneKnownKey) {
  for (const char* text : {"", "Control", "Control+Shift", "Control+S+T", "Control+Nope",
                           "S+Control", "+", "Control+", "+S", "Control++S", "F0", "F25", "F01",
                           "Hyper+S", "Control+F99999999999", "F4294967297", "Control+F\xd9\xa3"}) {
    auto result = to_toolkit_accelerator(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().detail, std::string("不正なショートカットです: ") + text);
  }
}

// A desktop-wide grab takes the key from every program: one the user types with, or moves the
// focus with, needs a command modifier. Function keys may stand alone or with Shift.
TEST(ToolkitAccelerator, RefusesTypingKeysWithoutControlAltOrSuper) {
  for (const char* text : {"Shift+Tab", "Shift+S", "S", "Tab", "Space", "Enter", "Escape", "7",
                           "Shift+Up", "AltGr+S", "Shift+AltGr+Enter", "Delete"}) {
    auto result = to_toolkit_accelerator(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().detail,
              std::string("ファンクションキー以外のショートカットには Control、Alt または Super "
                          "が必要です: ") +
                  text);
  }
  for (const char* text :
       {"F24", "Shift+F5", "Alt+Tab", "Super+S", "Control+Tab", "Shift+Alt+S", "AltGr+Control+S"}) {
    EXPECT_TRUE(to_toolkit_accelerator(text)) << text;
  }
}

}  // namespace
}  // namespace km::shell
