#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater/release_server.h"

namespace km::updater {
namespace {

using testing::base64;
using testing::MinisignKeys;
using testing::read_file;
using testing::unbase64;
using testing::write_file;

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The signature file with its trusted comment line replaced.
std::string with_trusted_comment(const std::string& signature, const std::string& comment) {
  std::string text = unbase64(signature);
  size_t start = text.find("\ntrusted comment: ") + 1;
  size_t end = text.find('\n', start);
  return base64(text.substr(0, start) + "trusted comment: " + comment + text.substr(end));
}

class MinisignTest : public testing::DataDirTest {
 protected:
  void SetUp() override {
    package_ = data_dir() / "package";
    write_file(package_, std::string(100000, 'k') + "end");
  }
  std::filesystem::path package_;
};

TEST_F(MinisignTest, BothFormsOfTheToolVerifyAndTamperingIsRefused) {
  MinisignKeys keys(data_dir() / "keys");
  MinisignKeys other(data_dir() / "other");
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    std::string signature = keys.sign(package_, legacy);
    std::string content = read_file(package_);
    EXPECT_TRUE(verify_minisign(bytes_of(content), keys.pubkey(), signature));
    EXPECT_TRUE(verify_minisign_file(package_, keys.pubkey(), signature));

    struct Case {
      const char* name;
      std::string content;
      std::string pubkey;
      std::string signature;
      const char* text;
    };
    std::string changed = content;
    changed[5000] ^= 1;
    const Case cases[] = {
        {"one changed byte", changed, keys.pubkey(), signature,
         "The signature verification failed"},
        {"another key", content, other.pubkey(), signature,
         "The signature was created with a different key than the one provided"},
        {"changed trusted comment", content, keys.pubkey(),
         with_trusted_comment(signature, "timestamp:2 file:kestrowmark"),
         "The signature verification failed"},
        {"signature not base64", content, keys.pubkey(), "%%%", "not valid base64"},
        {"signature not text", content, keys.pubkey(), base64("\xff\xfe"), "not valid UTF-8"},
        {"signature not minisign", content, keys.pubkey(), base64("hello\nworld\n"),
         "Invalid encoding in minisign data"},
        {"key not minisign", content, base64("untrusted comment: x\nAAAA\n"), signature,
         "Invalid encoding in minisign data"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto verified = verify_minisign(bytes_of(c.content), c.pubkey, c.signature);
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().kind, UpdateErrorKind::Signature);
      EXPECT_NE(verified.error().text.find(c.text), std::string::npos) << verified.error().text;
    }
    write_file(data_dir() / "changed", changed);
    auto from_file = verify_minisign_file(data_dir() / "changed", keys.pubkey(), signature);
    ASSERT_FALSE(from_file);
    EXPECT_EQ(from_file.error().text, "The signature verification failed");
  }
}

TEST_F(MinisignTest, KeyFileLayout) {
  MinisignKeys keys(data_dir() / "keys");
  // The configured form is base64 of the whole key file: a comment naming the key id, then the
  // 42-byte key in base64 (56 characters). The id is written without leading zeros, so the
  // length of the whole varies with the key (152 characters of base64 for most keys).
  const std::string file = unbase64(keys.pubkey());
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  const size_t key_line = file.find('\n') + 1;
  EXPECT_EQ(file.substr(key_line), file.substr(key_line, 56) + "\n") << file;
  auto key = parse_public_key(keys.pubkey());
  ASSERT_TRUE(key);
  auto signature = parse_signature(keys.sign(package_, false, "hello there"));
  ASSERT_TRUE(signature);
  EXPECT_TRUE(signature->prehashed);
  EXPECT_EQ(signature->key_id, key->key_id);
  EXPECT_EQ(signature->trusted_comment, "hello there");
}

}  // namespace
}  // namespace km::updater
