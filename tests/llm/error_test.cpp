#include "llm/error.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace km::llm {
namespace {

TEST(LlmErrorText, EveryKindItsTextAndCommandError) {
  struct Case {
    LlmError error;
    std::string text;
    ErrorKind app_kind;
    std::string app_detail;
  };
  const Case cases[] = {
      {LlmError::model_files_missing("gemma4:e4b"), "モデルファイルが未配置です: gemma4:e4b",
       ErrorKind::ModelMissing, "gemma4:e4b"},
      {LlmError::of(LlmErrorKind::ServerStartTimeout), "LLM サーバを起動できませんでした",
       ErrorKind::OllamaUnavailable, ""},
      {LlmError::of(LlmErrorKind::BudgetExhausted), "プロンプトを予算内に収められませんでした",
       ErrorKind::GenerationFailed, "プロンプトを予算内に収められませんでした"},
      {LlmError::of(LlmErrorKind::Watchdog), "生成が60秒無応答のため打ち切りました",
       ErrorKind::GenerationTimeout, ""},
      {LlmError::of(LlmErrorKind::RequestTimeout), "生成がタイムアウトしました",
       ErrorKind::GenerationTimeout, ""},
      {LlmError::validation({"本文が記号・空白のみです"}),
       "生成結果が不正でした: 本文が記号・空白のみです", ErrorKind::GenerationFailed,
       "生成結果が不正でした: 本文が記号・空白のみです"},
      {LlmError::transport("connection refused"), "通信エラー: connection refused",
       ErrorKind::GenerationFailed, "通信エラー: connection refused"},
      {LlmError::of(LlmErrorKind::Cancelled), "キャンセルされました", ErrorKind::Cancelled, ""},
      {LlmError::of(LlmErrorKind::ServerCrashed), "LLM サーバが繰り返しクラッシュしました",
       ErrorKind::OllamaUnavailable, ""},
      {LlmError::engine_binary_missing("/opt/k/lib/kestrowmark/bin/llama-server"),
       "LLM エンジン（llama-server）が見つかりません: /opt/k/lib/kestrowmark/bin/llama-server",
       ErrorKind::EngineMissing, "/opt/k/lib/kestrowmark/bin/llama-server"},
      // Not a timeout: a lighter model would not help a server that stopped answering.
      {LlmError::of(LlmErrorKind::ServerUnresponsive),
       "LLM サーバが応答しなくなったため停止しました。次の生成で起動し直します",
       ErrorKind::GenerationFailed,
       "LLM サーバが応答しなくなったため停止しました。次の生成で起動し直します"},
      {LlmError::model_load_failed("llama_model_load: error loading model"),
       "モデルを読み込めませんでした: llama_model_load: error loading model",
       ErrorKind::GenerationFailed,
       "モデルを読み込めませんでした: llama_model_load: error loading model"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(llm_error_message(c.error), c.text);
    const AppError app = llm_error_to_app_error(c.error);
    EXPECT_EQ(app.kind, c.app_kind) << c.text;
    EXPECT_EQ(app.detail, c.app_detail) << c.text;
  }
  EXPECT_EQ(app_error_to_ipc(llm_error_to_app_error(LlmError::validation({"x"}))),
            "GENERATION_FAILED:日報の生成に失敗しました: 生成結果が不正でした: x");
}

TEST(LlmErrorText, DebugFormNamesVariantAndPayload) {
  EXPECT_EQ(llm_error_debug(LlmError::model_files_missing("m")),
            "ModelFilesMissing { model_id: \"m\" }");
  EXPECT_EQ(llm_error_debug(LlmError::engine_binary_missing("/p")),
            "EngineBinaryMissing { path: \"/p\" }");
  EXPECT_EQ(llm_error_debug(LlmError::validation({"r"})),
            "Validation(ValidationError { reason: \"r\" })");
  EXPECT_EQ(llm_error_debug(LlmError::transport("a\"b")), "Transport(\"a\\\"b\")");
  EXPECT_EQ(llm_error_debug(LlmError::of(LlmErrorKind::Watchdog)), "Watchdog");
  EXPECT_EQ(llm_error_debug(LlmError::model_load_failed("x")), "ModelLoadFailed { reason: \"x\" }");
}

TEST(LlmLogRecords, SortedCompactJsonUnderTheEngineTarget) {
  km::testing::LogCapture capture;
  log_generation(LlmConsumer::CategorySuggest, "qwen3-vl:2b", 120, 34, FinishReason::Length, 1,
                 4567);
  log_generation_retry(LlmConsumer::Vision, LlmError::of(LlmErrorKind::Watchdog));
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, log::Level::Info);
  EXPECT_EQ(records[0].target, "kestrowmark_lib::llm");
  EXPECT_EQ(records[0].text,
            R"({"completion_tokens":34,"consumer":"category_suggest","duration_ms":4567,)"
            R"("finish_reason":"Length","model":"qwen3-vl:2b","prompt_tokens":120,"retries":1})");
  EXPECT_EQ(
      records[1].text,
      R"({"consumer":"vision","error":"生成が60秒無応答のため打ち切りました","event":"retry"})");
}

}  // namespace
}  // namespace km::llm
