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
constexpr LangTexts kShowWindow = {"ウィンドウを表示", "Show window",         "显示窗口",
                                   "창 표시",          "Afficher la fenêtre", "Mostra finestra",
                                   "Fenster anzeigen", "Mostrar ventana",     "Mostrar janela"};
constexpr LangTexts kQuit = {"終了", "Quit",    "退出",  "종료", "Quitter",
                             "Esci", "Beenden", "Salir", "Sair"};
constexpr LangTexts kMeasuring = {"計測中",        "Measuring",       "计时中",
                                  "측정 중",       "Mesure en cours", "Misurazione in corso",
                                  "Messung läuft", "Midiendo",        "Medindo"};

constexpr LangTexts kRecordingState = {"記録中",         "Recording",      "记录中",
                                       "기록 중",        "Enregistrement", "Registrazione in corso",
                                       "Aufnahme läuft", "Grabando",       "Gravando"};
constexpr LangTexts kIdleState = {"記録していません", "Not recording",        "未在记录",
                                  "기록하지 않음",    "Pas d'enregistrement", "Registrazione ferma",
                                  "Keine Aufnahme",   "Sin grabar",           "Sem gravação"};

constexpr LangTexts kDiskFull = {"記録に失敗しています: ディスクがいっぱいです",
                                 "Recording is failing: the disk is full",
                                 "记录失败：磁盘已满",
                                 "기록 실패: 디스크가 가득 찼습니다",
                                 "L'enregistrement échoue : le disque est plein",
                                 "La registrazione non riesce: il disco è pieno",
                                 "Aufnahme schlägt fehl: Der Datenträger ist voll",
                                 "La grabación falla: el disco está lleno",
                                 "A gravação está falhando: o disco está cheio"};
constexpr LangTexts kReadOnly = {
    "記録に失敗しています: データフォルダに書き込めません",
    "Recording is failing: the data folder cannot be written",
    "记录失败：无法写入数据文件夹",
    "기록 실패: 데이터 폴더에 쓸 수 없습니다",
    "L'enregistrement échoue : le dossier de données est en lecture seule",
    "La registrazione non riesce: la cartella dei dati non è scrivibile",
    "Aufnahme schlägt fehl: Der Datenordner ist nicht beschreibbar",
    "La grabación falla: no se puede escribir en la carpeta de datos",
    "A gravação está falhando: a pasta de dados não pode ser gravada"};
constexpr LangTexts kReplaced = {
    "記録に失敗しています: データベースファイルが置き換えられました（再起動してください）",
    "Recording is failing: the database file was replaced (restart the program)",
    "记录失败：数据库文件已被替换（请重新启动程序）",
    "기록 실패: 데이터베이스 파일이 교체되었습니다 (프로그램을 다시 시작하세요)",
    "L'enregistrement échoue : le fichier de base de données a été remplacé (redémarrez le "
    "programme)",
    "La registrazione non riesce: il file del database è stato sostituito (riavvia il programma)",
    "Aufnahme schlägt fehl: Die Datenbankdatei wurde ersetzt (Programm neu starten)",
    "La grabación falla: el archivo de la base de datos fue reemplazado (reinicie el programa)",
    "A gravação está falhando: o arquivo do banco de dados foi substituído (reinicie o programa)"};
constexpr LangTexts kLocked = {
    "記録を保留中: 別のプログラムがデータベースを使用しています",
    "Recording is waiting: another program holds the database",
    "记录等待中：另一个程序正在占用数据库",
    "기록 대기 중: 다른 프로그램이 데이터베이스를 사용 중입니다",
    "L'enregistrement attend : un autre programme tient la base de données",
    "La registrazione è in attesa: un altro programma occupa il database",
    "Aufnahme wartet: Ein anderes Programm hält die Datenbank",
    "La grabación está en espera: otro programa retiene la base de datos",
    "A gravação está aguardando: outro programa está usando o banco de dados"};
constexpr LangTexts kWriteFailed = {
    "記録に失敗しています: データベースに書き込めません",
    "Recording is failing: the database cannot be written",
    "记录失败：无法写入数据库",
    "기록 실패: 데이터베이스에 쓸 수 없습니다",
    "L'enregistrement échoue : la base de données ne peut pas être écrite",
    "La registrazione non riesce: impossibile scrivere nel database",
    "Aufnahme schlägt fehl: Die Datenbank ist nicht beschreibbar",
    "La grabación falla: no se puede escribir en la base de datos",
    "A gravação está falhando: o banco de dados não pode ser gravado"};

constexpr LangTexts kSyncRefused = {
    "同期はこのコンピューターの記録を公開していません。設定 › 一般 を確認してください",
    "Sync is not publishing this computer's records. See Settings › General",
    "同步未发布本计算机的记录。请查看 设置 › 常规",
    "동기화가 이 컴퓨터의 기록을 게시하지 않고 있습니다. 설정 › 일반을 확인하세요",
    "La synchronisation ne publie pas les enregistrements de cet ordinateur. Voir Paramètres › "
    "Général",
    "La sincronizzazione non pubblica le registrazioni di questo computer. Vedi Impostazioni › "
    "Generali",
    "Die Synchronisierung veröffentlicht die Aufzeichnungen dieses Computers nicht. Siehe "
    "Einstellungen › Allgemein",
    "La sincronización no publica los registros de este equipo. Consulta Ajustes › General",
    "A sincronização não está publicando os registros deste computador. Veja Configurações › "
    "Geral"};

// Indexed by RecordingFault.
constexpr std::array<std::string_view, 5> kFaultIds = {
    "disk_full", "read_only", "database_replaced", "database_locked", "write_failed"};
constexpr std::array<const LangTexts*, 5> kFaultTexts = {&kDiskFull, &kReadOnly, &kReplaced,
                                                         &kLocked, &kWriteFailed};

// Indexed by TrayItem, which lists the items in the menu's order.
constexpr std::array<std::string_view, 6> kIds = {"toggle",      "pause15",     "pause60",
                                                  "pause_today", "show_window", "quit"};
constexpr std::array<TrayItem, 6> kMenuItems = {TrayItem::Toggle,     TrayItem::Pause15,
                                                TrayItem::Pause60,    TrayItem::PauseToday,
                                                TrayItem::ShowWindow, TrayItem::Quit};

}  // namespace

std::span<const TrayItem> tray_menu_items() { return kMenuItems; }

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
    case TrayItem::ShowWindow:
      return util::text_for(kShowWindow, lang);
    case TrayItem::Quit:
      return util::text_for(kQuit, lang);
  }
  return {};
}

void relabel_tray_menu(TrayMenu& menu, util::Lang lang) {
  for (TrayItem item : kMenuItems) {
    if (item != TrayItem::Toggle) menu.set_label(item, tray_item_label(item, lang, false));
  }
}

std::string_view recording_fault_id(RecordingFault fault) {
  return kFaultIds[static_cast<size_t>(fault)];
}

std::string_view tray_state_text(bool recording, util::Lang lang) {
  return util::text_for(recording ? kRecordingState : kIdleState, lang);
}

std::string_view recording_fault_text(RecordingFault fault, util::Lang lang) {
  return util::text_for(*kFaultTexts[static_cast<size_t>(fault)], lang);
}

std::string tray_tooltip(util::Lang lang, const std::optional<std::string>& running_tag,
                         std::optional<RecordingFault> fault, bool sync_refused) {
  std::string tooltip = "Kestrowmark";
  if (running_tag) {
    const std::string_view slot =
        running_tag->empty() ? util::text_for(kMeasuring, lang) : std::string_view(*running_tag);
    tooltip += " \u23F1 " + std::string(slot);
  }
  if (fault) tooltip += "\n" + std::string(recording_fault_text(*fault, lang));
  if (sync_refused) tooltip += "\n" + std::string(util::text_for(kSyncRefused, lang));
  return tooltip;
}

}  // namespace km::platform
