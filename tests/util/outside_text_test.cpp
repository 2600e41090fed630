// Outside text at the edges: paths with control characters, files that must not stall a reader,
// object members read one by one, and values quoted in messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "support/special_files.h"
#include "support/temp_dir.h"
#include "util/json_members.h"
#include "util/shown_text.h"
#include "util/user_file.h"
#include "util/user_path.h"

namespace km::util {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(UserPath, RefusesControlCharactersBeforeAnythingElse) {
  // The system would use the text before a NUL: "victim.txt" instead of the checked ".json".
  for (const std::string& path :
       {"/tmp/victim.txt\0.json"s, "/tmp/a\nb.json"s, "/tmp/a\tb.json"s, "/tmp/a\x7F.json"s,
        "/tmp/a\xC2\x85.json"s, "relative\0.json"s, "\x01"s}) {
    auto refused = validate_user_path(path, {"json"});
    ASSERT_FALSE(refused) << shown_text(path);
    EXPECT_TRUE(refused.error().detail.starts_with("パスに制御文字は使えません: "))
        << refused.error().detail;
    EXPECT_EQ(refused.error().detail.find('\0'), std::string::npos);
    EXPECT_FALSE(validate_user_folder(path));
  }
  // Printable text beyond ASCII stays allowed, U+00A0 (C2 A0) included.
  EXPECT_TRUE(validate_user_path("/home/ユーザー/出力\xC2\xA0.json", {"json"}));
  EXPECT_TRUE(validate_user_folder("/srv/sync"));
  EXPECT_EQ(validate_user_folder("sync").error().detail, "絶対パスを指定してください: sync");
}

TEST(UserPath, RefusesPathsTheSystemWouldFindTooLong) {
  // "/" + components of `name` bytes, each followed by "/", up to `total` bytes, then ".json".
  auto path_of = [](size_t total, size_t name) {
    std::string path = "/";
    while (path.size() + name + 1 + 5 <= total) path += std::string(name, 'd') + "/";
    path += std::string(total - path.size() - 5, 'f') + ".json";
    return path;
  };
  auto repeat = [](std::string_view text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  struct Case {
    std::string path;
    bool accepted;
  };
  const Case cases[] = {
      {path_of(4095, 200), true},
      {path_of(4096, 200), false},
      {"/tmp/" + std::string(250, 'n') + ".json", true},  // a name of 255 bytes
      {"/tmp/" + std::string(251, 'n') + ".json", false},
      {"/" + std::string(256, 'd') + "/a.json", false},
      {"/tmp/" + repeat("あ", 85) + ".json", false},  // 85 characters, but 260 bytes
      {"/" + std::string(10'000'000, 'x') + ".json", false},
  };
  for (const auto& [path, accepted] : cases) {
    auto checked = validate_user_path(path, {"json"});
    EXPECT_EQ(checked.has_value(), accepted) << path.size();
    EXPECT_EQ(validate_user_folder(path).has_value(), accepted) << path.size();
    if (accepted) continue;
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().detail.starts_with(
        "パスが長すぎます（上限 4095 バイト、各部分 255 バイト）: /"))
        << checked.error().detail.substr(0, 200);
    EXPECT_LT(checked.error().detail.size(), 2000u);
  }
}

TEST(ShownText, KeepsShortTextAndCutsAndEscapesTheRest) {
  EXPECT_EQ(shown_text("/tmp/a.json"), "/tmp/a.json");
  EXPECT_EQ(shown_text("a\0b\n\x7F\xC2\x85"s), "a\\u{00}b\\u{0A}\\u{7F}\\u{85}");
  EXPECT_EQ(shown_text("a\xFF\xED\xA0\x80z"), "a\\x{FF}\\x{ED}\\x{A0}\\x{80}z");
  EXPECT_EQ(shown_text(std::string(10'000'000, 'x')), std::string(200, 'x') + "…");
  // Characters, not bytes, are counted, and a character is never split.
  EXPECT_EQ(shown_text("ああああ", 2), "ああ…");
}

class UserFileTest : public km::testing::DataDirTest {};

TEST_F(UserFileTest, ReadsRegularFilesWithinTheLimit) {
  const fs::path file = data_dir() / "c.json";
  std::ofstream(file) << "[1,2]";
  EXPECT_EQ(*read_user_file(file.string(), 5), "[1,2]");
  auto large = read_user_file(file.string(), 4);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().detail, "ファイルが大きすぎます（上限 4 バイト）: " + file.string());
  EXPECT_FALSE(read_user_file((data_dir() / "missing.json").string(), 100));
}

TEST_F(UserFileTest, RefusesFifosDevicesFoldersAndHugeFilesWithoutReading) {
  const fs::path fifo = data_dir() / "fifo.json";
  km::testing::make_fifo(fifo);
  const fs::path zero = data_dir() / "zero.json";
  fs::create_symlink("/dev/zero", zero);
  const fs::path huge = data_dir() / "huge.json";
  km::testing::make_sparse_file(huge, uint64_t{2} << 30);
  struct Case {
    fs::path path;
    std::string message_start;
  };
  const Case cases[] = {
      {fifo, "通常のファイルではありません: "},
      {zero, "通常のファイルではありません: "},
      {data_dir(), "通常のファイルではありません: "},
      {huge, "ファイルが大きすぎます（上限 16777216 バイト）: "},
  };
  for (const auto& c : cases) {
    // A reader that waited on the FIFO would never answer; the bound only turns a hang into a
    // failure.
    auto read = std::async(std::launch::async,
                           [&] { return read_user_file(c.path.string(), 16 * 1024 * 1024); });
    if (read.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      std::ofstream(fifo) << "x";  // releases the waiting open
      FAIL() << c.path << " was waited on";
    }
    auto result = read.get();
    ASSERT_FALSE(result) << c.path;
    EXPECT_TRUE(result.error().detail.starts_with(c.message_start)) << result.error().detail;
  }
}

TEST(JsonMembers, SplitsAnObjectIntoMemberTexts) {
  auto members = split_json_object(R"( {"a" : [1, {"b":"}"}] , "\u0063":"\ud800", "d":-1e3} )");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].key, "a");
  EXPECT_EQ((*members)[0].value_text, R"([1, {"b":"}"}])");
  EXPECT_EQ((*members)[1].key, "c");
  EXPECT_EQ((*members)[1].key_text, R"("\u0063")");
  EXPECT_EQ((*members)[1].value_text, R"("\ud800")");
  EXPECT_EQ((*members)[2].value_text, "-1e3");
  EXPECT_EQ(split_json_object("{}")->size(), 0u);
  for (const char* broken :
       {"", "[]", "null", "{", R"({"a":1,})", R"({"a" 1})", R"({"a":})", R"({"a":1} x)",
        R"({"\ud800":1})", R"({"a":"unterminated})", R"({"a":[1,2})"}) {
    EXPECT_FALSE(split_json_object(broken)) << broken;
    if (auto split = split_json_object(broken); !split) {
      EXPECT_EQ(split.error(), JsonSplitError::Malformed) << broken;
    }
  }
  EXPECT_FALSE(split_json_object(R"({"a":[[[1]]]})", 2));
  EXPECT_EQ(split_json_object(R"({"a":[[[1]]]})", 2).error(), JsonSplitError::TooDeep);
  EXPECT_TRUE(split_json_object(R"({"a":[[1]]})", 2));
}

}  // namespace
}  // namespace km::util
