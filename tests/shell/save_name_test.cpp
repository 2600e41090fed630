// The name a save dialog answers with, after the chosen file type's extension is added.
#include "shell/save_name.h"

#include <gtest/gtest.h>

namespace km::shell {
namespace {

TEST(SaveName, ANameWithoutTheChosenTypesExtensionGetsIt) {
  const platform::FileFilter csv{"CSV", {"csv"}};
  const platform::FileFilter json{"JSON", {"json", "txt"}};
  const platform::FileFilter any{"All", {"*"}};
  struct Case {
    const char* chosen;
    const platform::FileFilter* filter;
    const char* saved;
  };
  const Case cases[] = {
      {"/home/u/noext", &csv, "/home/u/noext.csv"},
      {"/home/u/day.csv", &csv, "/home/u/day.csv"},
      {"/home/u/DAY.CSV", &csv, "/home/u/DAY.CSV"},
      // A dot inside the name is no extension of this type.
      {"/home/u/day 2026.01.02", &csv, "/home/u/day 2026.01.02.csv"},
      {"/home/u/notes.txt", &csv, "/home/u/notes.txt.csv"},
      {"/home/u/.csv", &csv, "/home/u/.csv.csv"},
      // Any of the type's extensions will do; the first one is added.
      {"/home/u/list.txt", &json, "/home/u/list.txt"},
      {"/home/u/list", &json, "/home/u/list.json"},
      {"/home/u/anything", &any, "/home/u/anything"},
      {"/home/u/anything", nullptr, "/home/u/anything"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_filter_extension(c.chosen, c.filter), std::filesystem::path(c.saved))
        << c.chosen;
  }
}

}  // namespace
}  // namespace km::shell
