// Model downloads in the real window: the program gets a catalogue of tiny files served by a
// loopback file host, so the report tab's card and the tour's model step run a whole download.
// The host holds the model file halfway until the test has seen the progress, then lets it end.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "llm/model_download.h"
#include "model/database.h"
#include "support/db_fixture.h"
#include "support/file_host.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kModelId = "qwen3-vl:2b";
constexpr size_t kModelBytes = 2 * 1024 * 1024;
constexpr size_t kHeldAfter = kModelBytes / 2;
constexpr std::string_view kRevision = "a1b2c3d4e5f60718293a4b5c6d7e8f9001234567";
const std::string kModelPath = "/owner/tiny/resolve/" + std::string(kRevision) + "/tiny-model.gguf";
const std::string kMmprojPath =
    "/owner/tiny/resolve/" + std::string(kRevision) + "/tiny-mmproj.gguf";

std::string pattern(size_t size, int seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 31 + seed + i / 509) % 251);
  return text;
}

std::string sha256_hex(std::string_view data) {
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  std::string hex;
  llm::to_hex_lower(digest, hex);
  return hex;
}

class ModelDownloadWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.put(kModelPath, {.content = model_, .stall_after = kHeldAfter});
    host_.put(kMmprojPath, {.content = mmproj_});
    source_file_ = session_.log_dir() / "model-source.json";
    write_source(host_.base_url());
    page_.add_program_argument("--model-source=" + source_file_.string());
  }

  // The page knows the catalogue's ids; the files behind one of them are the tiny ones.
  void write_source(const std::string& host) {
    json source = {{"host", host},
                   {"catalog",
                    {{{"id", kModelId},
                      {"repo", "owner/tiny"},
                      {"revision", kRevision},
                      {"gguf_file", "tiny-model.gguf"},
                      {"gguf_sha256", sha256_hex(model_)},
                      {"gguf_bytes", model_.size()},
                      {"mmproj_file", "tiny-mmproj.gguf"},
                      {"mmproj_sha256", sha256_hex(mmproj_)},
                      {"mmproj_bytes", mmproj_.size()}}}}};
    std::ofstream(source_file_) << source.dump();
  }

  void seed(const std::string& key, const std::string& value) {
    auto conn = must(model::open_database(session_.app_data()));
    must(
        conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 std::string_view(key), std::string_view(value)));
  }

  void start() {
    std::string failure;
    ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  }

  // The button of the model's card inside the element the scope selector names.
  std::string card_button(const std::string& scope) {
    return scope + " button[data-state][aria-label$='(" + std::string(kModelId) + ")']";
  }
  std::string card_state(const std::string& scope) {
    json state = page_.run("return document.querySelector(" + json(card_button(scope)).dump() +
                           ")?.dataset.state ?? ''");
    return state.is_string() ? state.get<std::string>() : "";
  }

  // Both files sit in the models folder with the hosted content, and no part file is left.
  void expect_installed() {
    const fs::path dir = session_.app_data() / "models" / "llama";
    EXPECT_EQ(fs::file_size(dir / "tiny-model.gguf"), model_.size());
    EXPECT_EQ(fs::file_size(dir / "tiny-mmproj.gguf"), mmproj_.size());
    EXPECT_FALSE(fs::exists(dir / "tiny-model.gguf.part"));
    json installed = page_.invoke("llm_list_installed");
    ASSERT_TRUE(installed.contains("ok")) << installed.dump();
    EXPECT_EQ(json::parse(installed["ok"].get<std::string>()), json::array({kModelId}));
  }

  // The source names a port where nothing listens any more, as without a network; returns it.
  int point_at_a_closed_port() {
    FileHost gone;
    write_source(gone.base_url());
    return std::stoi(gone.base_url().substr(gone.base_url().rfind(':') + 1));
  }
  // The network is back: a host serving the files on that port again.
  std::unique_ptr<FileHost> host_back_at(int port) {
    auto back = std::make_unique<FileHost>(port);
    EXPECT_EQ(back->base_url(), "http://127.0.0.1:" + std::to_string(port));
    back->put(kModelPath, {.content = model_});
    back->put(kMmprojPath, {.content = mmproj_});
    return back;
  }

  // A new user in English walks the tour to its model step and clicks the model's card.
  void click_the_tours_model_card() {
    seed("language", "\"en\"");
    start();
    ASSERT_TRUE(page_.wait_for("document.querySelector('.km-onboard')"));
    for (int step = 2; step <= 5; ++step) {
      ASSERT_TRUE(page_.click_button("Next"));
      ASSERT_TRUE(page_.wait_for("document.querySelector('.km-onboard__step').textContent === " +
                                 json("Step " + std::to_string(step) + " / 6").dump()));
    }
    ASSERT_TRUE(
        page_.wait_for("document.querySelector(" + json(card_button(".km-onboard")).dump() + ")"));
    ASSERT_TRUE(page_.click(card_button(".km-onboard")));
  }

  std::string settings_model() {
    json s = json::parse(page_.invoke("get_settings").value("ok", "{}"));
    return s.value("llm_model", "");
  }

  void save_picture(const std::string& name) {
    XDisplay x(session_.display());
    auto window = x.find("main");
    ASSERT_TRUE(window.has_value());
    fs::path file = fs::path(KM_ARTIFACTS_DIR) / name;
    fs::create_directories(file.parent_path());
    fs::remove(file);
    EXPECT_TRUE(x.save_png(window->id, file));
  }

  const std::string model_ = pattern(kModelBytes, 3);
  const std::string mmproj_ = pattern(256 * 1024, 11);
  FileHost host_;
  DesktopSession session_;
  PageDriver page_{session_};
  fs::path source_file_;
};

TEST_F(ModelDownloadWindowTest, TheReportTabShowsTheProgressBarAndTheDownloadCompletes) {
  seed("language", "\"en\"");
  seed("onboarding_completed", "true");
  start();
  page_.go("/settings/llm");
  ASSERT_TRUE(page_.wait_for("document.querySelector(" + json(card_button("")).dump() + ")"));
  EXPECT_EQ(card_state(""), "notInstalled");
  ASSERT_TRUE(page_.click(card_button("")));

  // Held halfway: the bar, the card and the line below the bar show the first file's share.
  ASSERT_TRUE(page_.wait_for(
      "Number(document.querySelector('.km-model-progress')?.getAttribute('aria-valuenow')) >= 40"))
      << page_.text(".km-download-line");
  EXPECT_EQ(card_state(""), "downloading");
  EXPECT_TRUE(
      page_.wait_for("document.querySelector('.km-download-line')?.textContent.length > 0"));
  save_picture("settings-report-download.png");

  host_.release_stalls();
  ASSERT_TRUE(page_.wait_for("!document.querySelector('.km-model-progress')"))
      << page_.text(".km-download-line");
  EXPECT_TRUE(page_.wait_for("['installed', 'inUse'].includes(document.querySelector(" +
                             json(card_button("")).dump() + ")?.dataset.state)"))
      << card_state("");
  expect_installed();
  // The model file was fetched once, then the projector.
  std::vector<std::string> paths;
  for (const auto& request : host_.requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{kModelPath, kMmprojPath}));
}

TEST_F(ModelDownloadWindowTest, TheToursModelStepDownloadsAndSelectsTheModel) {
  ASSERT_NO_FATAL_FAILURE(click_the_tours_model_card());

  ASSERT_TRUE(page_.wait_for("document.querySelector('.km-onboard .km-download-line')"));
  EXPECT_EQ(card_state(".km-onboard"), "downloading");
  save_picture("tour-model-download.png");

  host_.release_stalls();
  // Once complete the model becomes the one in use.
  EXPECT_TRUE(wait_until([&] { return settings_model() == kModelId; })) << settings_model();
  EXPECT_TRUE(page_.wait_for("document.querySelector(" + json(card_button(".km-onboard")).dump() +
                             ")?.dataset.state === 'inUse'"))
      << card_state(".km-onboard");
  expect_installed();
}

// As a new user without a network sees it: the model section says why in the user's
// language, the card offers the download again, and once the host is back it completes.
TEST_F(ModelDownloadWindowTest, AFailedDownloadSaysWhyAndTheNextTryWorks) {
  const int port = point_at_a_closed_port();
  seed("language", "\"en\"");
  seed("onboarding_completed", "true");
  start();
  page_.go("/settings/llm");
  ASSERT_TRUE(page_.wait_for("document.querySelector(" + json(card_button("")).dump() + ")"));
  ASSERT_TRUE(page_.click(card_button("")));

  ASSERT_TRUE(page_.wait_for("document.querySelector('.km-download-error')"))
      << page_.text(".km-model-status");
  EXPECT_EQ(page_.text(".km-download-error"),
            "The download server refused the connection. Try again later.");
  EXPECT_EQ(page_.text(".km-model-status"), "●Error");
  EXPECT_TRUE(page_.wait_for("document.querySelector(" + json(card_button("")).dump() +
                             ")?.dataset.state === 'notInstalled'"))
      << card_state("");
  save_picture("settings-report-download-failed.png");

  auto back = host_back_at(port);
  ASSERT_TRUE(page_.click(card_button("")));
  EXPECT_TRUE(page_.wait_for("['installed', 'inUse'].includes(document.querySelector(" +
                             json(card_button("")).dump() + ")?.dataset.state)"))
      << card_state("") << " " << page_.text(".km-download-error");
  EXPECT_FALSE(page_.run("return !!document.querySelector('.km-download-error')").get<bool>());
  expect_installed();
}

// The same in the tour's model step: the card says why, the tour is free again, and a second
// click downloads and selects the model once the host is back.
TEST_F(ModelDownloadWindowTest, TheToursModelStepSaysWhyADownloadFailed) {
  const int port = point_at_a_closed_port();
  ASSERT_NO_FATAL_FAILURE(click_the_tours_model_card());

  ASSERT_TRUE(page_.wait_for("document.querySelector('.km-onboard .km-download-error')"));
  EXPECT_EQ(page_.text(".km-onboard .km-download-error"),
            "The download server refused the connection. Try again later.");
  EXPECT_EQ(card_state(".km-onboard"), "notInstalled");
  save_picture("tour-model-download-failed.png");

  auto back = host_back_at(port);
  ASSERT_TRUE(page_.click(card_button(".km-onboard")));
  EXPECT_TRUE(page_.wait_for("document.querySelector(" + json(card_button(".km-onboard")).dump() +
                             ")?.dataset.state === 'inUse'"))
      << card_state(".km-onboard") << " " << page_.text(".km-onboard .km-download-error");
  EXPECT_EQ(settings_model(), kModelId);
  expect_installed();
}

TEST(ModelSourceOption, AMalformedFileStopsTheProgramWithWhatIsWrong) {
  DesktopSession session;
  const fs::path file = session.log_dir() / "model-source.json";
  std::ofstream(file) << R"({"host": "https://models.example.com", "catalog": []})";
  Process program = session.start_program({"--automation", "--model-source=" + file.string()});
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(20)), 1);
  const std::string output = session.program_output(0);
  EXPECT_NE(output.find("\"host\""), std::string::npos) << output;
  EXPECT_NE(output.find(file.string()), std::string::npos) << output;
}

}  // namespace
}  // namespace km::testing
