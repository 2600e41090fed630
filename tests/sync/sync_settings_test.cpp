#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "support/db_fixture.h"
#include "support/special_files.h"
#include "support/sync_devices.h"
#include "sync/folder.h"
#include "sync/sync_settings.h"

namespace km::sync {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using testing::Device;
using testing::write_text;

class SyncSettingsTest : public ::testing::Test {
 protected:
  km::testing::TempDir dir_;
  Device self_{"PC-A"};
  km::testing::ScopedEnv env_ = self_.as_self();
};

TEST_F(SyncSettingsTest, PatchesStoreWhatTheyCarryAndTheFolderGetsItsMarker) {
  const fs::path folder = dir_.path() / "shared/sync";
  auto view = must(set_sync_settings(self_.db(), {true, folder.string(), 30, " Desk "}));
  EXPECT_EQ(testing::read_text(folder / ".kestrowmark-sync"), "kestrowmark-sync\n");
  EXPECT_EQ(nlohmann::ordered_json(view).dump(),
            R"({"enabled":true,"folder":")" + folder.string() +
                R"(","interval":60,"deviceLabel":" Desk ","lastRunAt":"","importedDevices":[]})");

  must(set_sync_settings(self_.db(), {std::nullopt, std::nullopt, 3600, std::nullopt}));
  EXPECT_EQ(self_.get("sync_interval"), "3600");
  EXPECT_EQ(self_.get("sync_enabled"), "true");
  EXPECT_FALSE(set_sync_settings(self_.db(), {false, "relative", std::nullopt, std::nullopt}));
  EXPECT_EQ(self_.get("sync_enabled"), "true");

  view = must(set_sync_settings(self_.db(), {std::nullopt, "", std::nullopt, std::nullopt}));
  EXPECT_EQ(view.folder, "");

  for (auto [stored, interval] :
       {std::pair<const char*, int64_t>{"x", 300}, {"30", 60}, {"+90", 90}, {"1.5", 300}}) {
    EXPECT_EQ(sync_interval_of(std::string(stored)), interval) << stored;
  }
  EXPECT_EQ(sync_interval_of(std::nullopt), 300);

  auto patch =
      sync_settings_patch_from_value(nlohmann::ordered_json::parse(R"([null, "/f", 5, null])"));
  EXPECT_EQ(must(std::move(patch)), (SyncSettingsPatch{std::nullopt, "/f", 5, std::nullopt}));
  EXPECT_FALSE(
      sync_settings_patch_from_value(nlohmann::ordered_json::parse(R"({"interval":1.5})")));
}

TEST_F(SyncSettingsTest, TheMarkerReplacesALinkAndAFolderThatRefusesItStoresNothing) {
  const fs::path folder = dir_.path() / "shared";
  const fs::path outside = dir_.path() / "outside.txt";
  write_text(outside, "keep");
  fs::create_directories(folder);
  fs::create_symlink(outside, folder / ".kestrowmark-sync");
  must(set_sync_settings(self_.db(), {std::nullopt, folder.string(), std::nullopt, std::nullopt}));
  EXPECT_EQ(testing::read_text(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(folder / ".kestrowmark-sync"));
  EXPECT_EQ(testing::read_text(folder / ".kestrowmark-sync"), "kestrowmark-sync\n");

  // A marker that cannot be written fails the patch before any value is stored.
  const fs::path blocked = dir_.path() / "blocked";
  fs::create_directories(blocked / ".kestrowmark-sync/inside");
  EXPECT_FALSE(set_sync_settings(self_.db(), {false, blocked.string(), 600, std::nullopt}));
  EXPECT_EQ(self_.get("sync_folder"), folder.string());
  EXPECT_EQ(self_.get("sync_interval"), std::nullopt);
}

TEST_F(SyncSettingsTest, PeerFoldersWithTheirNewestDayAndLabel) {
  const fs::path root = dir_.path();
  write_text(root / ".kestrowmark-sync", "kestrowmark-sync\n");
  write_text(root / "PC-A/2025-05-02.json", R"({"label":"me"})");
  write_text(root / "pc-a/2024-05-01.json", R"({"label":"  spaced  "})");
  write_text(root / "B/2024-05-01.json", R"({"label":"old"})");
  write_text(root / "B/2024-05-02.json", R"({"label":")" + std::string(100, 'x') + R"("})");
  write_text(root / "B/2024-05-02.JSON", "{}");
  write_text(root / "C/rules.json", "{}");
  write_text(root / "D/2024-05-01.json", "not json");
  auto devices = list_peer_devices(root.string(), self_.name());
  EXPECT_EQ(devices, (std::vector<ImportedDevice>{{"B", "2024-05-02", std::string(64, 'x')},
                                                  {"C", "", std::nullopt},
                                                  {"D", "2024-05-01", std::nullopt},
                                                  {"pc-a", "2024-05-01", "spaced"}}));
  EXPECT_TRUE(list_peer_devices((root / "missing").string(), self_.name()).empty());
}

// The view lists what the pass reads: a device folder's day documents, nothing a file-sync tool
// or a link puts beside them.
TEST_F(SyncSettingsTest, PeerFoldersAreTheOnesThePassReads) {
  const fs::path root = dir_.path();
  write_text(root / ".stfolder/2026-12-20.json", R"({"label":"tool"})");
  write_text(root / ".hidden/2026-12-20.json", R"({"label":"hidden"})");
  write_text(root / "elsewhere/2026-12-20.json", R"({"label":"linked"})");
  fs::create_directory_symlink(root / "elsewhere", root / "etc");
  write_text(root / "B/2026-12-14.json", R"({"label":"desk"})");
  write_text(root / "B/2026-12-15.sync-conflict-20261215-120000-ABCDEFG.json", "{}");
  write_text(root / "B/notes.json", "{}");
  write_text(root / "B/2026-12-16.json.tmp", "{}");
  write_text(root / "B/.syncthing.2026-12-17.json.tmp", "{}");
  write_text(root / "B/later/2026-12-18.json", "{}");
  write_text(root / "top.json", "{}");
  EXPECT_EQ(list_peer_devices(root.string(), self_.name()),
            (std::vector<ImportedDevice>{{"B", "2026-12-14", "desk"},
                                         {"elsewhere", "2026-12-20", "linked"}}));
}

// The label is read up to the label and no further: what follows it cannot hide it.
TEST_F(SyncSettingsTest, TheLabelIsReadWithoutTheRestOfTheDocument) {
  const std::optional<std::string> none;
  const struct {
    const char* text;
    std::optional<std::optional<std::string>> label;  // none: a decoding error
  } cases[] = {
      {R"({"label":"desk"})", "desk"},
      {R"({"buckets":{"a":[1,2.5,{"b":null,"label":"inner"}]},"label":"desk"})", "desk"},
      {R"({"label":"desk","buckets":{"a":[1,)", "desk"},
      {R"({"label":"desk"} trailing)", "desk"},
      {R"({"label":null,"label":"later"})", none},
      {R"({"Label":"desk","other":"x"})", none},
      {R"({"buckets":{"a":[1,2]},"label":5})", std::nullopt},
      {R"({"label":{"text":"desk"}})", std::nullopt},
      {R"({"buckets":{"a":[1,)", std::nullopt},
      {R"( ["desk"] )", "desk"},
      {"[]", none},
      {"[null]", none},
      {R"(["desk","more"])", std::nullopt},
      {R"(["desk"] trailing)", std::nullopt},
      {R"("desk")", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto label = parse_label_peek(c.text);
    EXPECT_EQ(label.has_value(), c.label.has_value()) << c.text;
    if (label && c.label) {
      EXPECT_EQ(*label, *c.label) << c.text;
    }
  }

  // The bound: a label after a member larger than the view reads is not looked for.
  const fs::path root = dir_.path();
  write_text(root / "Late/2026-12-14.json",
             R"({"pad":")" + std::string(kLabelPeekBytes, 'x') + R"(","label":"late"})");
  write_text(root / "Near/2026-12-14.json",
             R"({"pad":")" + std::string(1000, 'x') + R"(","label":"near"})");
  // A document of the largest size the pass reads, whose rest after the label is NUL bytes.
  write_text(root / "Huge/2026-12-14.json", R"({"label":"huge","pad":")");
  km::testing::make_sparse_file(root / "Huge/2026-12-14.json", kMaxSyncFileBytes);
  EXPECT_EQ(list_peer_devices(root.string(), self_.name()),
            (std::vector<ImportedDevice>{{"Huge", "2026-12-14", "huge"},
                                         {"Late", "2026-12-14", std::nullopt},
                                         {"Near", "2026-12-14", "near"}}));
}

// Day documents the pass does not read are not listed: a peer left with none of its files the
// pass reads is not a peer of the view.
TEST_F(SyncSettingsTest, FifosAndLinksToThemAreNotListed) {
  const fs::path root = dir_.path();
  km::testing::make_fifo(root / "Fifo/2026-12-14.json");
  km::testing::make_fifo(root / "fifo-target");
  fs::create_directories(root / "Link");
  fs::create_symlink(root / "fifo-target", root / "Link/2026-12-14.json");
  write_text(root / "Older/2026-12-13.json", R"({"label":"older"})");
  km::testing::make_fifo(root / "Older/2026-12-14.json");
  write_text(root / "Rules/rules.json", "{}");
  km::testing::make_fifo(root / "Rules/2026-12-14.json");
  // A view that waited on a FIFO would never answer; the bound only turns a hang into a failure.
  auto listed = std::async(std::launch::async,
                           [&] { return list_peer_devices(root.string(), self_.name()); });
  if (listed.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    while (listed.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      for (const fs::path& fifo :
           {root / "Fifo/2026-12-14.json", root / "fifo-target", root / "Older/2026-12-14.json",
            root / "Rules/2026-12-14.json"}) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
    FAIL() << "the view waited on a FIFO";
  }
  EXPECT_EQ(listed.get(), (std::vector<ImportedDevice>{{"Older", "2026-12-13", "older"},
                                                       {"Rules", "", std::nullopt}}));
}

TEST_F(SyncSettingsTest, AnalyticsScopeAndForeignDevices) {
  must(set_analytics_scope(self_.db(), "THIS_DEVICE"));
  EXPECT_EQ(must(get_analytics_scope(self_.db())), "all");
  must(set_analytics_scope(self_.db(), "this_device"));
  EXPECT_EQ(must(get_analytics_scope(self_.db())), "this_device");

  Device c("C");
  auto as_c = c.as_self();
  c.sql(R"(INSERT INTO buckets (id, type, created) VALUES
             ('kestrowmark-window_A', 'currentwindow', '1'), ('kestrowmark-afk_A', 'afkstatus', '1'),
             ('kestrowmark-web_B', 'web.tabs', '1'), ('kestrowmark-window_', 'currentwindow', '1'),
             ('kestrowmark-window_C', 'currentwindow', '1'), ('kestrowmark-window_E', 'note', '1'))");
  EXPECT_EQ(must(get_foreign_device_count(c.db())), 2);
  // The name C took first holds when the environment names the computer otherwise.
  km::testing::ScopedEnv as_a("COMPUTERNAME", "A");
  EXPECT_EQ(must(get_foreign_device_count(c.db())), 2);  // A and B
}

}  // namespace
}  // namespace km::sync
