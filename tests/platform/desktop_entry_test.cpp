// Desktop entries for the URL scheme and for start at login.
#include "platform/linux/desktop_entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace km::platform::xdg {
namespace {

TEST(DesktopExecArgument, QuotesByTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* exec;  // as written in the file
  };
  const Case cases[] = {
      {"/usr/bin/kestrowmark", R"("/usr/bin/kestrowmark")"},
      {"/home/a b/kestrowmark", R"("/home/a b/kestrowmark")"},
      {"/opt/say \"hi\"/k", R"("/opt/say \\"hi\\"/k")"},
      {"/opt/`id`/k", R"("/opt/\\`id\\`/k")"},
      {"/opt/$HOME/k", R"("/opt/\\$HOME/k")"},
      {"/opt/back\\slash/k", R"("/opt/back\\\\slash/k")"},
      {"/opt/100%/k", R"("/opt/100%%/k")"},
      {"/opt/a;b&c|d'e/k", R"("/opt/a;b&c|d'e/k")"},
      {"/opt/日本語/k", R"("/opt/日本語/k")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_exec_argument(c.path).value(), c.exec) << c.path;
  }
}

TEST(DesktopExecArgument, RefusesControlCharacters) {
  for (const char* path : {"/opt/a\nExec=evil", "/opt/tab\there", "/opt/\x7f"}) {
    EXPECT_FALSE(desktop_exec_argument(path)) << path;
  }
}

TEST(DesktopEntries, NameTheSchemeAndStartWithoutArguments) {
  auto handler = url_handler_entry("/opt/my apps/kestrowmark").value();
  EXPECT_NE(handler.find("\nExec=\"/opt/my apps/kestrowmark\" %u\n"), std::string::npos);
  EXPECT_NE(handler.find("\nMimeType=x-scheme-handler/kestrowmark;\n"), std::string::npos);
  EXPECT_TRUE(handler.starts_with("[Desktop Entry]\n"));

  auto login = autostart_entry("/opt/my apps/kestrowmark").value();
  EXPECT_NE(login.find("\nExec=\"/opt/my apps/kestrowmark\"\n"), std::string::npos);
  EXPECT_EQ(login.find("%u"), std::string::npos);
  EXPECT_FALSE(autostart_entry("/opt/a\nb"));
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNoTemporary) {
  km::testing::TempDir dir;
  auto file = dir.path() / "autostart" / "com.kestrowmark.app.desktop";
  ASSERT_TRUE(write_file_atomically(file, "first"));
  ASSERT_TRUE(write_file_atomically(file, "second"));
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_EQ(text.str(), "second");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(WriteFileAtomically, ReportsAFolderItCannotCreate) {
  km::testing::TempDir dir;
  std::ofstream(dir.path() / "blocker") << "a file where the folder should be";
  EXPECT_FALSE(write_file_atomically(dir.path() / "blocker" / "entry.desktop", "x"));
}

}  // namespace
}  // namespace km::platform::xdg
