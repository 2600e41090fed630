#include "llm/model_download.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "platform/fake/recording_events.h"
#include "platform/fake/system_resources.h"
#include "support/file_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace km::llm {
namespace {

namespace fs = std::filesystem;
using km::testing::FileHost;
using km::testing::HostedFile;
using nlohmann::json;

std::string pattern(size_t size, int seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 31 + seed + i / 509) % 251);
  return text;
}

std::string sha256_hex(std::string_view data) {
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  std::string hex;
  to_hex_lower(digest, hex);
  return hex;
}

using km::testing::slurp;

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

constexpr std::string_view kRevision = "4f1c0de5a1b2c3d4e5f60718293a4b5c6d7e8f90";
const std::string kFiles = "/owner/tiny/resolve/4f1c0de5a1b2c3d4e5f60718293a4b5c6d7e8f90/";

// A test catalogue of one model made of two generated files, served by a loopback host.
struct ModelDownloadTest : ::testing::Test {
  km::testing::TempDir dir;
  FileHost host;
  std::string model = pattern(300'000, 1);
  std::string mmproj = pattern(120'000, 2);
  std::string model_digest = sha256_hex(model);
  // Letter case and blanks around a digest do not matter.
  std::string mmproj_digest = "  " + [&] {
    std::string upper = sha256_hex(mmproj);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }() + "\n";
  std::shared_ptr<platform::fake::RecordingEvents> events =
      std::make_shared<platform::fake::RecordingEvents>();
  std::shared_ptr<app::App> app = std::make_shared<app::App>(events, dir.path());
  std::shared_ptr<ModelDownloadState> state = std::make_shared<ModelDownloadState>();
  std::shared_ptr<platform::fake::FakeSystemResources> resources =
      std::make_shared<platform::fake::FakeSystemResources>();
  fs::path models = dir.path() / "models" / "llama";

  void SetUp() override {
    use_catalog(model_digest, mmproj_digest);
    host.put(kFiles + "m.gguf", {.content = model});
    host.put(kFiles + "p.gguf", {.content = mmproj});
  }

  void use_catalog(const std::string& gguf_sha, const std::string& mmproj_sha) {
    gguf_sha_ = gguf_sha;
    mmproj_sha_ = mmproj_sha;
    source_->host = host.base_url();
    source_->catalog = {{"test:tiny", "owner/tiny", kRevision, "m.gguf", gguf_sha_, "p.gguf",
                         mmproj_sha_, model.size(), mmproj.size()}};
  }
  // What the command layer hands the download.
  DownloadDeps deps() const { return {app, source_, state, resources}; }

  // Starts the download and waits for its task to give the slot back.
  void download() {
    auto started = llm_download_model(deps(), "test:tiny");
    ASSERT_TRUE(started) << app_error_debug(started.error());
    wait_idle();
  }
  void wait_idle() {
    ASSERT_TRUE(km::testing::eventually([&] { return !state->running(); }));
  }
  std::vector<json> progress() const { return events->payloads(kDownloadProgressEvent); }
  json last() const { return progress().empty() ? json() : progress().back(); }

  std::string gguf_sha_, mmproj_sha_;
  std::shared_ptr<ModelSource> source_ = std::make_shared<ModelSource>();
};

// Phases without repeats, in order.
std::vector<std::string> phases(const std::vector<json>& events) {
  std::vector<std::string> seen;
  for (const auto& e : events) {
    std::string phase = e["phase"];
    if (seen.empty() || seen.back() != phase) seen.push_back(phase);
  }
  return seen;
}

TEST_F(ModelDownloadTest, FullDownloadSendsEveryPhaseInOrderAndInstallsBothFiles) {
  download();
  auto all = progress();
  EXPECT_EQ(phases(all), (std::vector<std::string>{"downloading-model", "verifying",
                                                   "downloading-mmproj", "verifying", "complete"}));
  EXPECT_EQ(all.back(), json::parse(R"({"phase":"complete","percent":100})"));

  // Within a phase run, percentages rise strictly; the bytes belong to that file.
  for (size_t i = 1; i < all.size(); ++i) {
    if (all[i]["phase"] == all[i - 1]["phase"] && all[i]["phase"] != "complete") {
      EXPECT_GT(all[i]["percent"], all[i - 1]["percent"]) << i;
    }
  }
  auto first_verify =
      std::find_if(all.begin(), all.end(), [](const json& e) { return e["phase"] == "verifying"; });
  ASSERT_NE(first_verify, all.end());
  EXPECT_EQ(
      first_verify->dump(),
      json::parse(R"({"phase":"verifying","percent":0,"completed_bytes":0,"total_bytes":300000})")
          .dump());
  auto before_verify = *(first_verify - 1);
  EXPECT_EQ(before_verify["percent"], 100);
  EXPECT_EQ(before_verify["completed_bytes"], model.size());
  EXPECT_EQ(before_verify["total_bytes"], model.size());

  EXPECT_EQ(slurp(models / "m.gguf"), model);
  EXPECT_EQ(slurp(models / "p.gguf"), mmproj);
  EXPECT_FALSE(fs::exists(models / "m.gguf.part"));
  EXPECT_TRUE(model::is_model_installed(models, source_->catalog[0]));
}

TEST_F(ModelDownloadTest, FilesAlreadyFinalAreNeitherFetchedNorHashed) {
  fs::create_directories(models);
  write_file(models / "m.gguf", std::string(model.size(), 'x'));  // the size is all that counts
  write_file(models / "p.gguf", std::string(mmproj.size(), 'y'));
  download();
  std::vector<json> expected;
  for (
      const char* text :
      {R"({"phase":"downloading-model","percent":100,"completed_bytes":300000,"total_bytes":300000})",
       R"({"phase":"downloading-mmproj","percent":100,"completed_bytes":120000,"total_bytes":120000})",
       R"({"phase":"complete","percent":100})"}) {
    expected.push_back(json::parse(text));
  }
  EXPECT_EQ(progress(), expected);
  EXPECT_TRUE(host.requests().empty());
}

// How long the ".part" file already is decides whether the request carries a range.
TEST_F(ModelDownloadTest, PartFileLengthDecidesTheRange) {
  struct Case {
    size_t part_bytes;
    std::optional<std::string> range;
  };
  const Case cases[] = {
      {1000, "bytes=1000-"},
      {0, std::nullopt},
      {300'000, std::nullopt},  // complete but never renamed: fetched again from the start
      {300'500, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part_bytes);
    fs::remove_all(models);
    fs::create_directories(models);
    std::string part = model.substr(0, std::min(c.part_bytes, model.size()));
    part.resize(c.part_bytes, 'z');
    write_file(models / "m.gguf.part", part);
    size_t before = host.requests().size();
    size_t events_before = progress().size();
    download();
    ASSERT_EQ(last()["phase"], "complete") << last().dump();
    EXPECT_EQ(host.requests().at(before).range, c.range);
    EXPECT_EQ(slurp(models / "m.gguf"), model);
    if (c.range) {
      // A resumed file starts from the bytes on disk.
      EXPECT_GT(progress().at(events_before)["completed_bytes"], 1000);
    }
  }
}

TEST_F(ModelDownloadTest, WrongSizedFinalFileIsReplacedOnlyAfterItsDigestMatched) {
  fs::create_directories(models);
  write_file(models / "m.gguf", "old");
  use_catalog(std::string(64, '0'), mmproj_digest);
  download();
  EXPECT_EQ(last()["phase"], "error");
  EXPECT_EQ(slurp(models / "m.gguf"), "old");

  use_catalog(model_digest, mmproj_digest);
  download();
  EXPECT_EQ(last()["phase"], "complete");
  EXPECT_EQ(slurp(models / "m.gguf"), model);
}

// Failures end in one final event without figures, and leave the ".part" file as the table
// says: kept after refusals, deleted after a digest mismatch.
TEST_F(ModelDownloadTest, FailuresReportOneFinalEventAndKeepOrDropThePart) {
  struct Case {
    const char* name;
    HostedFile hosted;
    bool wrong_digest;
    std::string message;
    bool part_kept;
  };
  const std::string kept = model.substr(0, 1000);
  std::vector<Case> cases = {
      {"404", {.status = 404}, false, "ollama error: DL に失敗しました: HTTP 404", true},
      {"416", {.status = 416}, false, "ollama error: DL に失敗しました: HTTP 416", true},
      {"mismatch",
       {.content = model},
       true,
       "ollama error: モデルファイルの完全性検証に失敗しました（SHA256 不一致）",
       false},
      {"oversized",
       {.content = model, .extra_bytes = 100'000},
       false,
       "ollama error: DL に失敗しました: 想定サイズ（300000 バイト）を超えるデータを受信しました",
       true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(models);
    fs::create_directories(models);
    write_file(models / "m.gguf.part", kept);
    host.put(kFiles + "m.gguf", c.hosted);
    use_catalog(c.wrong_digest ? sha256_hex("other") : model_digest, mmproj_digest);
    size_t before = progress().size();
    download();
    auto all = progress();
    ASSERT_GT(all.size(), before);
    EXPECT_EQ(all.back().dump(), json({{"phase", "error"}, {"message", c.message}}).dump());
    size_t finals = std::count_if(all.begin() + before, all.end(), [](const json& e) {
      return e["phase"] == "error" || e["phase"] == "complete" || e["phase"] == "cancelled";
    });
    EXPECT_EQ(finals, 1u);
    EXPECT_FALSE(fs::exists(models / "m.gguf"));
    EXPECT_EQ(fs::exists(models / "m.gguf.part"), c.part_kept);
    if (c.part_kept && c.hosted.status != 0) {
      EXPECT_EQ(slurp(models / "m.gguf.part"), kept);
    }
  }
}

// A body without a length that ends early looks finished to the client; the sizes tell.
TEST_F(ModelDownloadTest, ShortBodyWithoutLengthStaysAPartAndTheNextTryResumesIt) {
  fs::create_directories(models);
  write_file(models / "m.gguf.part", model.substr(0, 1000));
  host.put(kFiles + "m.gguf", {.content = model, .close_after = 100'000, .close_delimited = true});
  download();
  EXPECT_EQ(last().dump(),
            json({{"phase", "error"},
                  {"message",
                   "ollama error: DL に失敗しました: 接続が途中で切れました（101000 / 300000 "
                   "バイト）。もう一度取得すると続きから再開します"},
                  {"cause", "interrupted"}})
                .dump());
  EXPECT_EQ(slurp(models / "m.gguf.part"), model.substr(0, 101'000));
  EXPECT_FALSE(fs::exists(models / "m.gguf"));

  host.put(kFiles + "m.gguf", {.content = model, .close_delimited = true});
  download();
  EXPECT_EQ(last()["phase"], "complete");
  EXPECT_EQ(host.requests().at(1).range, "bytes=101000-");
  EXPECT_EQ(slurp(models / "m.gguf"), model);
}

// Without a network the final event names the cause for the page; the ".part" file waits
// for the next try, which resumes it once the host answers again.
TEST_F(ModelDownloadTest, NetworkFailuresNameTheirCauseAndTheNextTryResumes) {
  struct Case {
    const char* name;
    std::string host;
    HostedFile hosted;
    std::string cause;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"nothing listens", "http://127.0.0.1:1", {}, "refused", "接続が拒否されました"},
      {"the connection breaks",
       host.base_url(),
       {.content = model, .close_after = 50'000},
       "interrupted",
       "接続が途中で切れました"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(models);
    fs::create_directories(models);
    write_file(models / "m.gguf.part", model.substr(0, 1000));
    host.put(kFiles + "m.gguf", c.hosted);
    source_->host = c.host;
    download();
    const json failed = last();
    EXPECT_EQ(failed["phase"], "error");
    EXPECT_EQ(failed.value("cause", ""), c.cause) << failed.dump();
    EXPECT_TRUE(failed["message"].get<std::string>().starts_with(
        "ollama error: DL に失敗しました: " + c.words))
        << failed.dump();
    EXPECT_FALSE(failed.contains("percent"));
    EXPECT_GE(fs::file_size(models / "m.gguf.part"), 1000u);
    EXPECT_FALSE(model::is_model_installed(models, source_->catalog[0]));

    host.put(kFiles + "m.gguf", {.content = model});
    source_->host = host.base_url();
    size_t before = host.requests().size();
    download();
    EXPECT_EQ(last()["phase"], "complete");
    ASSERT_GT(host.requests().size(), before);
    EXPECT_TRUE(host.requests().at(before).range.has_value());
    EXPECT_EQ(slurp(models / "m.gguf"), model);
  }
}

TEST_F(ModelDownloadTest, UnknownDigestFailsBeforeAnyRequestAndInstallsNothing) {
  for (const std::string& digest :
       {std::string(), std::string("not-a-digest"), std::string(63, 'a')}) {
    SCOPED_TRACE(digest);
    use_catalog(digest, mmproj_digest);
    download();
    EXPECT_EQ(last()["phase"], "error");
    EXPECT_NE(last()["message"].get<std::string>().find("SHA256"), std::string::npos);
  }
  EXPECT_TRUE(host.requests().empty());
  EXPECT_FALSE(fs::exists(models / "m.gguf"));
}

TEST_F(ModelDownloadTest, CancelEndsWithCancelledAndKeepsThePart) {
  host.put(kFiles + "m.gguf", {.content = model, .chunk_bytes = 4096, .stall_after = 50'000});
  ASSERT_TRUE(llm_download_model(deps(), "test:tiny"));
  // Cancelled once bytes arrived: the ".part" exists.
  ASSERT_TRUE(km::testing::eventually([&] { return !progress().empty(); }));
  state->cancel_model_download();
  state->cancel_model_download();
  wait_idle();
  EXPECT_EQ(
      last().dump(),
      json({{"phase", "cancelled"}, {"message", "ollama error: キャンセルされました"}}).dump());
  EXPECT_TRUE(fs::exists(models / "m.gguf.part"));
  EXPECT_FALSE(fs::exists(models / "p.gguf.part"));

  // Idle: cancelling does nothing, and a new download gets a fresh token.
  state->cancel_model_download();
  host.put(kFiles + "m.gguf", {.content = model});
  download();
  EXPECT_EQ(last()["phase"], "complete");
}

TEST_F(ModelDownloadTest, TooLittleFreeSpaceFailsBeforeAnyRequest) {
  EXPECT_EQ(required_free_bytes(model::catalog_entries()[0]), 2'089'334'080u);
  EXPECT_EQ(required_free_bytes(model::catalog_entries()[1]), 6'504'415'168u);
  model::ModelCatalogEntry huge = model::catalog_entries()[0];
  huge.gguf_bytes = UINT64_MAX;
  EXPECT_EQ(required_free_bytes(huge), UINT64_MAX);

  resources->script({.free_bytes = required_free_bytes(source_->catalog[0]) - 1});
  download();
  EXPECT_EQ(last().dump(), json({{"phase", "error"},
                                 {"message", "ollama error: ディスクの空き容量が不足しています"}})
                               .dump());
  EXPECT_EQ(resources->last_path(), models);
  resources->script({.disk_error = "no such volume"});
  download();
  EXPECT_EQ(last()["message"], "ollama error: 空き容量の取得に失敗しました: no such volume");
  EXPECT_TRUE(host.requests().empty());
}

TEST_F(ModelDownloadTest, CommandRefusesUnknownIdsAndASecondDownload) {
  auto unknown = llm_download_model(deps(), "test:tiny ");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(app_error_to_ipc(unknown.error()),
            "OLLAMA_ERROR:ollama error: 未知のモデルです: test:tiny ");

  // The first download waits mid-file until the second was refused.
  host.put(kFiles + "m.gguf", {.content = model, .chunk_bytes = 4096, .stall_after = 8192});
  ASSERT_TRUE(llm_download_model(deps(), "test:tiny"));
  auto second = llm_download_model(deps(), "test:tiny");
  ASSERT_FALSE(second);
  EXPECT_EQ(app_error_message(second.error()), "ollama error: 別のモデル取得が実行中です");
  host.release_stalls();
  wait_idle();
  EXPECT_EQ(last()["phase"], "complete");  // the first one went on undisturbed
}

// The program fetches each built-in file from the commit its digest was taken from.
TEST(ModelDownloadParts, BuiltInAddressesNameThePinnedRevision) {
  auto source = builtin_model_source();
  std::vector<std::string> urls;
  for (const auto& e : source->catalog) {
    urls.push_back(model_file_url(source->host, e.repo, e.revision, e.gguf_file));
    urls.push_back(model_file_url(source->host, e.repo, e.revision, e.mmproj_file));
  }
  EXPECT_EQ(urls, (std::vector<std::string>{
                      "https://huggingface.co/Qwen/Qwen3-VL-2B-Instruct-GGUF/resolve/"
                      "52d6c8ffea26cc873ac5ad116f8631268d7eb503/Qwen3VL-2B-Instruct-Q4_K_M.gguf",
                      "https://huggingface.co/Qwen/Qwen3-VL-2B-Instruct-GGUF/resolve/"
                      "52d6c8ffea26cc873ac5ad116f8631268d7eb503/"
                      "mmproj-Qwen3VL-2B-Instruct-Q8_0.gguf",
                      "https://huggingface.co/unsloth/gemma-4-E4B-it-GGUF/resolve/"
                      "bfc15c382204943c3a8fff0c750b94ae2364d7a3/gemma-4-E4B-it-Q4_K_M.gguf",
                      "https://huggingface.co/unsloth/gemma-4-E4B-it-GGUF/resolve/"
                      "bfc15c382204943c3a8fff0c750b94ae2364d7a3/mmproj-F16.gguf",
                  }));
}

TEST(ModelDownloadParts, PartPathsUrlsAndPayloads) {
  EXPECT_EQ(part_path("/m/x.gguf"), fs::path("/m/x.gguf.part"));
  EXPECT_EQ(part_path("/m/noext"), fs::path("/m/noext.part"));
  EXPECT_EQ(model_file_url("https://h", "o/r", "abc123", "f.gguf"),
            "https://h/o/r/resolve/abc123/f.gguf");
  std::string hex;
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  to_hex_lower(bytes, hex);
  EXPECT_EQ(hex, "000fa0ff");
  EXPECT_EQ(download_progress_json({"error", std::nullopt, "m", std::nullopt, std::nullopt}).dump(),
            R"({"phase":"error","message":"m"})");
}

}  // namespace
}  // namespace km::llm
