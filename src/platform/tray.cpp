#include "platform/tray.h"

#include <array>

namespace km::platform {
namespace {

using util::LangTexts;

constexpr LangTexts kStart = {
    "記録を開始",       "Start recording",           "开始记录",
    "기록 시작",        "Démarrer l'enregistrement", "Avvia registrazione",
    "Aufnahme starten", "Iniciar grabación",         "Iniciar gravação"};
constexpr LangTexts kStop = {
    "記録を停止",       "Stop recording",           "停止记录",
    "기록 중지",        "Arrêter l'enregistrement", "Interrompi registrazione",
    "Aufnahme stoppen", "Detener grabación",        "Parar gravação"};
constexpr LangTexts kPause15 = {"15分間停止",        "Pause for 15 min", "暂停15分钟",
                                "15분 일시정지",     "Pause de 15 min",  "Pausa di 15 min",
                                "15 Min. pausieren", "Pausar 15 min",    "Pausar 15 min"};
constexpr LangTexts kPause60 = {"1時間停止",          "Pause for 1 hour",  "暂停1小时",
                                "1시간 일시정지",     "Pause d'une heure", "Pausa di 1 ora",
                                "1 Stunde pausieren", "Pausar 1 hora",     "Pausar 1 hora"};
constexpr LangTexts kPauseToday = {"今日は停止（開始時刻まで）",
                                   "Pause until tomorrow",
                                   "今天暂停",
                                   "오늘은 일시정지",
                                   "Pause jusqu'à demain",
                                   "Pausa fino a domani",
                                   "Heute pausieren",
                                   "Pausar por hoy",
                                   "Pausar por hoje"};
constexpr LangTexts kQuit = {"終了", "Quit",    "退出",  "종료", "Quitter",
                             "Esci", "Beenden", "Salir", "Sair"};
constexpr LangTexts kMeasuring = {"計測中",        "Measuring",       "计时中",
                                  "측정 중",       "Mesure en cours", "Misurazione in corso",
                                  "Messung läuft", "Midiendo",        "Medindo"};

constexpr std::array<std::string_view, 5> kIds = {"toggle", "pause15", "pause60", "pause_today",
                                                  "quit"};

}  // namespace

std::string_view tray_item_id(TrayItem item) { return kIds[static_cast<size_t>(item)]; }

std::optional<TrayItem> tray_item_from_id(std::string_view id) {
  for (size_t i = 0; i < kIds.size(); ++i) {
    if (kIds[i] == id) return static_cast<TrayItem>(i);
  }
  return std::nullopt;
}

std::string_view tray_item_label(TrayItem item, util::Lang lang, bool recording) {
  switch (item) {
    case TrayItem::Toggle:
      return util::text_for(recording ? kStop : kStart, lang);
    case TrayItem::Pause15:
      return util::text_for(kPause15, lang);
    case TrayItem::Pause60:
      return util::text_for(kPause60, lang);
    case TrayItem::PauseToday:
      return util::text_for(kPauseToday, lang);
    case TrayItem::Quit:
      return util::text_for(kQuit, lang);
  }
  return {};
}

std::string tray_tooltip(util::Lang lang, const std::optional<std::string>& running_tag) {
  if (!running_tag) return "Kestrowmark";
  const std::string_view slot =
      running_tag->empty() ? util::text_for(kMeasuring, lang) : std::string_view(*running_tag);
  return "Kestrowmark \u23F1 " + std::string(slot);
}

}  // namespace km::platform
