#include <gtest/gtest.h>

#include "app/app_paths.h"
#include "support/temp_dir.h"
#include "util/device.h"
#include "util/lang.h"
#include "util/user_path.h"

namespace km::util {
namespace {

using km::testing::ScopedEnv;

TEST(Lang, FromCode) {
  EXPECT_EQ(lang_from_code("JA"), Lang::Ja);
  EXPECT_EQ(lang_from_code("Ko"), Lang::Ko);
  EXPECT_EQ(lang_from_code("pt"), Lang::Pt);
  for (const char* code : {"en-US", "jp", "xx", ""}) EXPECT_EQ(lang_from_code(code), Lang::En);
  EXPECT_TRUE(language_allowed("ja"));
  for (const char* code : {"JA", " ja", "en-US"}) EXPECT_FALSE(language_allowed(code));
}

TEST(Lang, DetectFromPreferredNames) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(os_language_from_names(Names{"fr_CA.UTF-8"}), Lang::Fr);
  EXPECT_EQ(os_language_from_names(Names{"fr-CA"}), Lang::Fr);
  EXPECT_EQ(os_language_from_names(Names{"ja_JP.UTF-8"}), Lang::Ja);
  EXPECT_EQ(os_language_from_names(Names{"nl_NL"}), Lang::Ja);
  EXPECT_EQ(os_language_from_names(Names{"ko", "en"}), Lang::Ko);
  EXPECT_EQ(os_language_from_names(Names{"de.UTF-8"}), Lang::De);
  EXPECT_EQ(os_language_from_names(Names{}), Lang::Ja);

  ScopedEnv language("LANGUAGE", "es:en");
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv messages("LC_MESSAGES", std::nullopt);
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(detect_os_language(), Lang::Es);
  ScopedEnv no_language("LANGUAGE", std::nullopt);
  EXPECT_EQ(detect_os_language(), Lang::De);
  ScopedEnv c_locale("LANG", "C.UTF-8");
  EXPECT_EQ(detect_os_language(), Lang::Ja);
}

TEST(DeviceName, ComputerNameThenHostName) {
  EXPECT_EQ(device_name_from("desk-1", "host"), "desk-1");
  EXPECT_EQ(device_name_from(std::nullopt, "host"), "host");
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "a/b", "a\\b", std::string("a\0b", 3), "\xff"}) {
    EXPECT_EQ(device_name_from(bad, "host"), "host") << bad;
  }
  EXPECT_EQ(device_name_from(std::nullopt, std::nullopt), "localhost");
  EXPECT_EQ(device_name_from("", ""), "localhost");
  ScopedEnv name("COMPUTERNAME", "laptop");
  EXPECT_EQ(device_name(), "laptop");
}

// Names are one device when composed alike, one folder on a share that ignores case.
TEST(DeviceName, ComparedAsTheFolderTheyName) {
  struct Case {
    const char* a;
    const char* b;
    bool device;
    bool folder;
  };
  const Case cases[] = {
      {"PC2", "PC2", true, true},
      {"Caf\u00e9", "Cafe\u0301", true, true},
      {"pc2", "PC2", false, true},
      {"CAF\u00c9", "cafe\u0301", false, true},
      {"STRASSE", "stra\u00dfe", false, true},
      {"\u03a3\u03a9\u03a3", "\u03c3\u03c9\u03c2", false, true},
      {"PC2", "PC3", false, false},
      {"PC2", "PC2 ", false, false},
      {"\xff", "\xfe", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_device_name(c.a, c.b), c.device) << c.a << " " << c.b;
    EXPECT_EQ(same_folder_name(c.a, c.b), c.folder) << c.a << " " << c.b;
  }
}

TEST(UserPath, AbsoluteWithAllowedExtension) {
  EXPECT_TRUE(validate_user_path("/home/u/out.JSON", {"json"}));
  auto relative = validate_user_path("out.json", {"json"});
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().detail, "絶対パスを指定してください: out.json");
  for (const char* path : {"/home/u/out.json.bak", "/home/u/.json", "/home/u.json/out"}) {
    auto refused = validate_user_path(path, {"json"});
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().detail,
              std::string("許可されていないファイル形式です（許可: json）: ") + path);
  }
  auto no_extension = validate_user_path("/tmp/report", {"csv"});
  ASSERT_FALSE(no_extension);
  EXPECT_EQ(no_extension.error().detail,
            "許可されていないファイル形式です（許可: csv）: /tmp/report");
  auto two = validate_user_path("/tmp/a.txt", {"json", "md"});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().detail, "許可されていないファイル形式です（許可: json, md）: /tmp/a.txt");
}

TEST(AppPaths, XdgDataHomeThenHome) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data");
    EXPECT_EQ(*app::app_data_dir(), "/data/com.kestrowmark.app");
  }
  ScopedEnv xdg("XDG_DATA_HOME", "relative");
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(*app::app_data_dir(), "/home/u/.local/share/com.kestrowmark.app");
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(app::app_data_dir());
}

}  // namespace
}  // namespace km::util
