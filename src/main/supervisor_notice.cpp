#include "main/supervisor_notice.h"

#include <system_error>

#include "storage/schema.h"
#include "storage/settings_repo.h"
#include "storage/sqlite.h"

namespace km::main {
namespace {

constexpr util::LangTexts kGivenUp = {
    "Kestrowmark が1分間に何度も異常終了したため、再起動をやめました。もう一度起動するまで記録"
    "されません。",
    "Kestrowmark stopped unexpectedly several times within a minute and was not started again. "
    "Nothing is recorded until you start it.",
    "Kestrowmark 在一分钟内多次异常退出，已不再自动重启。在您重新启动它之前不会记录任何内容。",
    "Kestrowmark가 1분 안에 여러 번 비정상 종료되어 다시 시작하지 않았습니다. 다시 시작할 "
    "때까지 아무것도 기록되지 않습니다.",
    "Kestrowmark s'est arrêté anormalement plusieurs fois en une minute et n'a pas été relancé. "
    "Rien n'est enregistré tant que vous ne le relancez pas.",
    "Kestrowmark si è chiuso in modo anomalo più volte in un minuto e non è stato riavviato. "
    "Nulla viene registrato finché non lo riavvii.",
    "Kestrowmark wurde innerhalb einer Minute mehrmals unerwartet beendet und nicht neu "
    "gestartet. Bis du es wieder startest, wird nichts aufgezeichnet.",
    "Kestrowmark se cerró inesperadamente varias veces en un minuto y no se volvió a iniciar. No "
    "se graba nada hasta que lo inicies de nuevo.",
    "O Kestrowmark fechou inesperadamente várias vezes em um minuto e não foi iniciado de novo. "
    "Nada é gravado até que você o inicie novamente.",
};

}  // namespace

std::string_view given_up_text(util::Lang lang) { return util::text_for(kGivenUp, lang); }

util::Lang user_language(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / storage::kDatabaseFileName;
  std::error_code ec;
  if (data_dir.empty() || !std::filesystem::is_regular_file(file, ec)) {
    return util::detect_os_language();
  }
  auto conn = sqlite::Connection::open(file);
  if (!conn) return util::detect_os_language();
  auto code = storage::get_setting(*conn, "language");
  if (!code || !*code) return util::detect_os_language();
  return util::lang_from_code(**code);
}

Result<void> notify_given_up(platform::Notifications& notifications,
                             const std::filesystem::path& data_dir) {
  return notifications.notify(kGivenUpTitle, given_up_text(user_language(data_dir)));
}

}  // namespace km::main
