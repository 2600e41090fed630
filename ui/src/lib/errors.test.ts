import { describe, expect, it } from "vitest";
import i18n, { t } from "../i18n";
import { errorText, failureText, parseCommandError, storedFailureText } from "./errors";

describe("parseCommandError", () => {
  it.each([
    [
      "NO_ACTIVITY:この日の記録がありません",
      { code: "NO_ACTIVITY", message: "この日の記録がありません" },
    ],
    ["OTHER:時刻: 12:00 は不正", { code: "OTHER", message: "時刻: 12:00 は不正" }],
    ["DB_ERROR:database error: locked", { code: "DB_ERROR", message: "database error: locked" }],
    [":NO_ACTIVITY", { code: null, message: ":NO_ACTIVITY" }],
    ["NOT_A_CODE:x", { code: null, message: "NOT_A_CODE:x" }],
    [
      "invalid args `date` for command `get_timeline`: expected a string",
      {
        code: null,
        message: "invalid args `date` for command `get_timeline`: expected a string",
      },
    ],
    ["Command get_report not found", { code: null, message: "Command get_report not found" }],
    ["CANCELLED:", { code: "CANCELLED", message: "" }],
  ])("%s", (text, expected) => {
    expect(parseCommandError(text)).toEqual(expected);
  });

  it("reads rejections that are not plain texts", () => {
    expect(parseCommandError(new Error("OTHER:x"))).toEqual({ code: "OTHER", message: "x" });
  });
});

describe("errorText", () => {
  it("uses the code's own text, else the caller's text with the message", async () => {
    await i18n.changeLanguage("en");
    expect(errorText({ code: "CANCELLED", message: "whatever" }, t, "timeline.errorFetch")).toBe(
      "Cancelled",
    );
    expect(errorText({ code: "OTHER", message: "bad" }, t, "timeline.errorFetch")).toBe(
      "Failed to load data: bad",
    );
    expect(errorText({ code: null, message: "<b>x</b>" }, t, "dashboard.errorFetch")).toBe(
      "Failed to load data: <b>x</b>",
    );
    await i18n.changeLanguage("ja");
    expect(errorText({ code: "NO_ACTIVITY", message: "" }, t, "dashboard.errorFetch")).toBe(
      "この日の記録がありません",
    );
  });
});

// The back end writes its messages in Japanese; the page shows the ones it knows in its own
// language, with what they carry, and any other as it came.
describe("the back end's messages in the page's language", () => {
  it.each([
    [
      "GENERATION_TIMEOUT:選択したモデルの応答が制限時間内に完了しませんでした。処理の軽い gemma 系など、より高速なモデルをお試しください",
      "The selected model did not finish its answer in time. Try a lighter, faster model.",
    ],
    [
      "ENGINE_MISSING:LLM エンジン（llama-server）が見つかりません: /opt/k/bin/llama-server",
      "The model server program (llama-server) was not found: /opt/k/bin/llama-server",
    ],
    [
      "MODEL_MISSING:モデル qwen3-vl:2b を取得してください",
      "The model qwen3-vl:2b is not downloaded. Download it under Settings > Reports.",
    ],
    [
      "GENERATION_FAILED:日報の生成に失敗しました: 生成結果が不正でした: 本文が短すぎます（42字 < 100字）",
      "The report could not be written: the model's answer could not be used: the text is too short (42 characters; at least 100 are needed)",
    ],
    [
      "GENERATION_FAILED:日報の生成に失敗しました: 通信エラー: http://127.0.0.1:4/tokenize: Connection refused",
      "The report could not be written: the connection to the model server failed: http://127.0.0.1:4/tokenize: Connection refused",
    ],
    [
      "GENERATION_FAILED:日報の生成に失敗しました: LLM サーバが応答しなくなったため停止しました。次の生成で起動し直します",
      "The report could not be written: the model server stopped answering and was ended; the next run starts it again",
    ],
    [
      "GENERATION_FAILED:日報の生成に失敗しました: モデルを読み込めませんでした: llama_model_load: error loading model",
      "The report could not be written: the model could not be loaded; its file may be incomplete or damaged (download it again under Settings > Reports): llama_model_load: error loading model",
    ],
    // The server's own words inside a known message stay as they came.
    [
      "GENERATION_FAILED:日報の生成に失敗しました: 生成結果が不正でした: grammar mismatch",
      "The report could not be written: the model's answer could not be used: grammar mismatch",
    ],
    ["OLLAMA_UNAVAILABLE:LLM サーバを起動できません", "Cannot start the built-in model server"],
    ["OTHER:正規表現が不正です: (a", "Could not save: The regular expression is not valid: (a"],
    ["OTHER:カテゴリのパスが空です", "Could not save: カテゴリのパスが空です"],
  ])("%s", async (rejection, shown) => {
    await i18n.changeLanguage("en");
    expect(failureText(rejection, t, "settings.categories.saveError")).toBe(shown);
  });

  it("in German too", async () => {
    await i18n.changeLanguage("de");
    expect(failureText("OTHER:正規表現が不正です: (a", t, "settings.categories.saveError")).toBe(
      "Speichern nicht möglich: Der reguläre Ausdruck ist ungültig: (a",
    );
    // A file chosen for an import that is gone: the system's text is not shown in English.
    expect(
      failureText(
        "OTHER:No such file or directory (os error 2)",
        t,
        "settings.general.import.error",
      ),
    ).toBe(`${t("settings.general.import.error", { msg: "die Datei existiert nicht" })}`);
    expect(
      failureText("OTHER:Permission denied (os error 13)", t, "settings.general.import.error"),
    ).toContain("keine Berechtigung, die Datei zu lesen");
    await i18n.changeLanguage("en");
  });

  // A day's last failure is stored as its message alone, in the language the back end wrote.
  it.each([
    [
      "モデル qwen3-vl:2b を取得してください",
      "The model qwen3-vl:2b is not downloaded. Download it under Settings > Reports.",
    ],
    [
      "LLM エンジン（llama-server.exe）が見つかりません: C:\\k\\llama-server.exe",
      "The model server program (llama-server) was not found: C:\\k\\llama-server.exe",
    ],
    [
      "日報の生成に失敗しました: プロンプトを予算内に収められませんでした",
      "The report could not be written: the day's data does not fit into what the model can read at once",
    ],
    // Stored before the back end named its own server.
    ["Ollama を起動できません", "Cannot start the built-in model server"],
    ["GENERATION_FAILED:日報の生成に失敗しました: x", "The report could not be written: x"],
    ["something else: kept", "something else: kept"],
  ])("stored %s", async (stored, shown) => {
    await i18n.changeLanguage("en");
    expect(storedFailureText(stored, t)).toBe(shown);
  });
});
