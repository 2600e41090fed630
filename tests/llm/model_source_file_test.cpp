// The automation mode's model source file: a good file becomes the catalogue the download
// uses, and every malformed one is refused with a text saying what is wrong.
#include "llm/model_source_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::llm {
namespace {

using km::testing::must;
using nlohmann::json;

const std::string kDigestA(64, 'a');
const std::string kDigestB = std::string(63, '0') + "F";

json good_source() {
  return {{"host", "http://127.0.0.1:43210"},
          {"catalog",
           {{{"id", "qwen3-vl:2b"},
             {"repo", "owner/tiny"},
             {"revision", "0123456789abcdef0123456789abcdef01234567"},
             {"gguf_file", "m.gguf"},
             {"gguf_sha256", kDigestA},
             {"gguf_bytes", 1000},
             {"mmproj_file", "p.gguf"},
             {"mmproj_sha256", kDigestB},
             {"mmproj_bytes", 20}}}}};
}

TEST(ModelSourceFile, AGoodFileBecomesTheCatalogueWithItsOwnTexts) {
  std::shared_ptr<ModelSource> source;
  {
    // The parsed entries must not point into the text they came from.
    std::string text = good_source().dump();
    source = must(parse_model_source(text));
    text.assign(text.size(), '#');
  }
  EXPECT_EQ(source->host, "http://127.0.0.1:43210");
  EXPECT_TRUE(source->ca_file.empty());
  ASSERT_EQ(source->catalog.size(), 1u);
  const model::ModelCatalogEntry* entry = find_model(*source, "qwen3-vl:2b");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->repo, "owner/tiny");
  EXPECT_EQ(entry->gguf_file, "m.gguf");
  EXPECT_EQ(entry->gguf_sha256, kDigestA);
  EXPECT_EQ(entry->mmproj_file, "p.gguf");
  EXPECT_EQ(entry->mmproj_sha256, kDigestB);
  EXPECT_EQ(entry->gguf_bytes, 1000u);
  EXPECT_EQ(entry->mmproj_bytes, 20u);
  EXPECT_EQ(entry->revision, "0123456789abcdef0123456789abcdef01234567");

  json with_ca = good_source();
  with_ca["ca_file"] = "/tmp/ca.pem";
  with_ca["host"] = "https://127.0.0.1";
  EXPECT_EQ(must(parse_model_source(with_ca.dump()))->ca_file, "/tmp/ca.pem");
}

TEST(ModelSourceFile, MalformedFilesAreRefusedWithWhatIsWrong) {
  auto entry_with = [](const char* key, json value) {
    json source = good_source();
    source["catalog"][0][key] = std::move(value);
    return source.dump();
  };
  auto source_with = [](const char* key, json value) {
    json source = good_source();
    source[key] = std::move(value);
    return source.dump();
  };
  json twice = good_source();
  twice["catalog"].push_back(twice["catalog"][0]);
  json without_id = good_source();
  without_id["catalog"][0].erase("id");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"host\": ", "JSON"},
      {"[]", "オブジェクト"},
      {source_with("host", "https://models.example.com"), "\"host\""},
      {source_with("host", "http://127.0.0.1.example.com"), "\"host\""},
      {source_with("host", "http://127.0.0.1:80/x"), "\"host\""},
      {source_with("catalog", json::array()), "\"catalog\""},
      {source_with("mirror", "x"), "\"mirror\""},
      {without_id.dump(), "\"id\""},
      {twice.dump(), "重複"},
      {entry_with("repo", "tiny"), "\"repo\""},
      {entry_with("repo", "../tiny"), "\"repo\""},
      {entry_with("revision", "main"), "\"revision\""},
      {entry_with("revision", std::string(39, 'a')), "\"revision\""},
      {entry_with("revision", std::string(40, 'A')), "\"revision\""},
      {entry_with("gguf_file", "../../escape.gguf"), "\"gguf_file\""},
      {entry_with("mmproj_file", "m.gguf"), "同じ"},
      {entry_with("gguf_sha256", "abc"), "\"gguf_sha256\""},
      {entry_with("mmproj_sha256", std::string(64, 'g')), "\"mmproj_sha256\""},
      {entry_with("gguf_bytes", 0), "\"gguf_bytes\""},
      {entry_with("mmproj_bytes", -5), "\"mmproj_bytes\""},
      {entry_with("mmproj_bytes", "20"), "\"mmproj_bytes\""},
      {entry_with("size", 1), "\"size\""},
  };
  for (const auto& [text, named] : cases) {
    auto parsed = parse_model_source(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().detail.find(named), std::string::npos)
        << text << " -> " << parsed.error().detail;
  }
}

TEST(ModelSourceFile, AFileThatCannotBeReadOrParsedIsNamed) {
  km::testing::TempDir dir;
  auto missing = read_model_source_file(dir.path() / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().detail.find("missing.json"), std::string::npos);

  std::ofstream(dir.path() / "bad.json") << "{}";
  auto bad = read_model_source_file(dir.path() / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().detail.find("bad.json"), std::string::npos);

  std::ofstream(dir.path() / "good.json") << good_source().dump();
  EXPECT_EQ(must(read_model_source_file(dir.path() / "good.json"))->catalog.size(), 1u);
}

}  // namespace
}  // namespace km::llm
