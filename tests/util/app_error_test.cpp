#include "util/app_error.h"

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(AppError, IpcTextIsCodeColonMessage) {
  struct Case {
    AppError error;
    std::string ipc;
  };
  const Case cases[] = {
      {AppError::other(""), "OTHER:"},
      {AppError::other("a:b:c"), "OTHER:a:b:c"},
      {{ErrorKind::NoActivity, ""}, "NO_ACTIVITY:この日の記録がありません"},
      {{ErrorKind::ModelMissing, "x:y"}, "MODEL_MISSING:モデル x:y を取得してください"},
      {{ErrorKind::Cancelled, ""}, "CANCELLED:Cancelled"},
      {AppError::db("disk I/O error"), "DB_ERROR:database error: disk I/O error"},
      {AppError::migration("m"), "MIGRATION_ERROR:migration error: m"},
      {AppError::serialization("s"), "SERIALIZATION_ERROR:serialization error: s"},
      {{ErrorKind::Ollama, "o"}, "OLLAMA_ERROR:ollama error: o"},
      {{ErrorKind::OllamaUnavailable, ""}, "OLLAMA_UNAVAILABLE:LLM サーバを起動できません"},
      {{ErrorKind::GenerationInProgress, ""}, "GENERATION_IN_PROGRESS:日報を生成中です"},
      {{ErrorKind::GenerationFailed, "f"}, "GENERATION_FAILED:日報の生成に失敗しました: f"},
      {{ErrorKind::EngineMissing, "/p"},
       "ENGINE_MISSING:LLM エンジン（llama-server）が見つかりません: /p"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_error_to_ipc(c.error), c.ipc);
    const auto colon = c.ipc.find(':');
    EXPECT_EQ(c.ipc.substr(0, colon), app_error_code(c.error));
    EXPECT_EQ(c.ipc.substr(colon + 1), app_error_message(c.error));
  }
  EXPECT_EQ(app_error_code({ErrorKind::GenerationTimeout, ""}), "GENERATION_TIMEOUT");
}

TEST(AppError, DebugFormNamesVariantAndPayload) {
  EXPECT_EQ(app_error_debug({ErrorKind::Cancelled, ""}), "Cancelled");
  EXPECT_EQ(app_error_debug(AppError::other("x")), "Other(\"x\")");
}

}  // namespace
}  // namespace km
