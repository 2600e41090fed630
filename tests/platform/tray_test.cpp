#include "platform/tray.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace km::platform {
namespace {

using util::Lang;

TEST(Tray, LabelsFollowLanguageAndRecordingFlag) {
  EXPECT_EQ(tray_item_label(TrayItem::Toggle, Lang::Ja, false), "記録を開始");
  EXPECT_EQ(tray_item_label(TrayItem::Toggle, Lang::Ja, true), "記録を停止");
  EXPECT_EQ(tray_item_label(TrayItem::Toggle, Lang::Fr, true), "Arrêter l'enregistrement");
  EXPECT_EQ(tray_item_label(TrayItem::PauseToday, Lang::Ja, false), "今日は停止（開始時刻まで）");
  EXPECT_EQ(tray_item_label(TrayItem::Pause15, Lang::De, false), "15 Min. pausieren");
  EXPECT_EQ(tray_item_label(TrayItem::Quit, Lang::Pt, false), "Sair");
  EXPECT_EQ(tray_item_label(TrayItem::ShowWindow, Lang::Ja, false), "ウィンドウを表示");
  EXPECT_EQ(tray_item_label(TrayItem::ShowWindow, Lang::Es, false), "Mostrar ventana");
  // The menu's order; every item has its own id and a label in each language, distinct from
  // the other items' there.
  EXPECT_EQ(std::vector(tray_menu_items().begin(), tray_menu_items().end()),
            (std::vector{TrayItem::Toggle, TrayItem::Pause15, TrayItem::Pause60,
                         TrayItem::PauseToday, TrayItem::ShowWindow, TrayItem::Quit}));
  for (Lang lang : util::kAllLangs) {
    std::set<std::string_view> labels;
    for (auto item : tray_menu_items()) {
      EXPECT_FALSE(tray_item_label(item, lang, false).empty());
      labels.insert(tray_item_label(item, lang, false));
      EXPECT_EQ(tray_item_from_id(tray_item_id(item)), item);
    }
    EXPECT_EQ(labels.size(), tray_menu_items().size());
  }
  EXPECT_EQ(tray_item_from_id("Toggle"), std::nullopt);
}

TEST(Tray, TooltipTexts) {
  EXPECT_EQ(tray_tooltip(Lang::En, std::nullopt), "Kestrowmark");
  EXPECT_EQ(tray_tooltip(Lang::En, "deep work"), "Kestrowmark ⏱ deep work");
  const std::pair<Lang, const char*> empty_tag[] = {
      {Lang::Ja, "Kestrowmark ⏱ 計測中"},          {Lang::En, "Kestrowmark ⏱ Measuring"},
      {Lang::Zh, "Kestrowmark ⏱ 计时中"},          {Lang::Ko, "Kestrowmark ⏱ 측정 중"},
      {Lang::Fr, "Kestrowmark ⏱ Mesure en cours"}, {Lang::It, "Kestrowmark ⏱ Misurazione in corso"},
      {Lang::De, "Kestrowmark ⏱ Messung läuft"},   {Lang::Es, "Kestrowmark ⏱ Midiendo"},
      {Lang::Pt, "Kestrowmark ⏱ Medindo"}};
  for (const auto& [lang, text] : empty_tag) EXPECT_EQ(tray_tooltip(lang, ""), text);
}

TEST(Tray, ARecordingFaultIsASecondLineOfTheTooltip) {
  EXPECT_EQ(tray_tooltip(Lang::En, std::nullopt, RecordingFault::DiskFull),
            "Kestrowmark\nRecording is failing: the disk is full");
  EXPECT_EQ(tray_tooltip(Lang::En, "report", RecordingFault::DatabaseLocked),
            "Kestrowmark ⏱ report\nRecording is waiting: another program holds the database");
  const RecordingFault faults[] = {RecordingFault::DiskFull, RecordingFault::ReadOnly,
                                   RecordingFault::DatabaseReplaced, RecordingFault::DatabaseLocked,
                                   RecordingFault::WriteFailed};
  for (Lang lang : util::kAllLangs) {
    std::set<std::string_view> texts;
    for (auto fault : faults) texts.insert(recording_fault_text(fault, lang));
    EXPECT_EQ(texts.size(), std::size(faults)) << "each fault says its own reason";
    EXPECT_FALSE(texts.contains(""));
  }
  std::set<std::string_view> ids;
  for (auto fault : faults) ids.insert(recording_fault_id(fault));
  EXPECT_EQ(ids, (std::set<std::string_view>{"disk_full", "read_only", "database_replaced",
                                             "database_locked", "write_failed"}));
}

}  // namespace
}  // namespace km::platform
