#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace km::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";

std::unexpected<UpdateFailure> signature_failure(std::string text) {
  return update_failure(UpdateErrorKind::Signature, std::move(text));
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

bool valid_utf8(std::string_view text) {
  static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = lead < 0x80             ? 0
                   : (lead & 0xE0) == 0xC0 ? 1
                   : (lead & 0xF0) == 0xE0 ? 2
                   : (lead & 0xF8) == 0xF0 ? 3
                                           : 4;
    if (extra == 4 || (extra > 0 && i + extra >= text.size())) return false;
    uint32_t code = lead & (0x7F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The base64-encoded file text, decoded and checked to be text.
UpdateResult<std::string> decode_file_text(std::string_view encoded, std::string_view what) {
  auto bytes = base64_decode(encoded);
  if (!bytes) return signature_failure(std::string(what) + " is not valid base64");
  std::string text(bytes->begin(), bytes->end());
  if (!valid_utf8(text)) {
    return signature_failure("the " + std::string(what) +
                             " is not valid UTF-8 text; it must be the content of the " +
                             std::string(what) + " file, as base64 text");
  }
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

UpdateResult<MinisignKey> parse_public_key(std::string_view encoded) {
  auto text = decode_file_text(encoded, "public key");
  if (!text) return std::unexpected(text.error());
  auto lines = lines_of(*text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return signature_failure(std::string(kInvalidEncoding));
  }
  auto bytes = base64_decode(lines[1]);
  if (!bytes || bytes->size() != 2 + 8 + 32)
    return signature_failure(std::string(kInvalidEncoding));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return signature_failure("Unexpected signature algorithm");
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.public_key.data(), bytes->data() + 10, 32);
  return key;
}

UpdateResult<MinisignSignature> parse_signature(std::string_view encoded) {
  auto text = decode_file_text(encoded, "signature");
  if (!text) return std::unexpected(text.error());
  auto lines = lines_of(*text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return signature_failure(std::string(kInvalidEncoding));
  }
  auto bytes = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!bytes || bytes->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    return signature_failure(std::string(kInvalidEncoding));
  }
  MinisignSignature signature;
  if ((*bytes)[0] != 'E') return signature_failure("Unexpected signature algorithm");
  if ((*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*bytes)[1] == 'd') {
    signature.prehashed = false;
  } else {
    return signature_failure("This signature algorithm is not supported by this implementation");
  }
  std::memcpy(signature.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(signature.signature.data(), bytes->data() + 10, 64);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

namespace {

// Everything but the message itself: the key, the key id, the global signature over the
// signature and its trusted comment. Returns the parsed pair for the message check.
UpdateResult<std::pair<MinisignKey, MinisignSignature>> prepare(std::string_view pubkey,
                                                                std::string_view signature) {
  if (!sodium_ready()) return signature_failure("the signature library cannot start");
  auto key = parse_public_key(pubkey);
  if (!key) return std::unexpected(key.error());
  auto sig = parse_signature(signature);
  if (!sig) return std::unexpected(sig.error());
  if (key->key_id != sig->key_id) {
    return signature_failure(
        "The signature was created with a different key than the one provided");
  }
  std::vector<uint8_t> global_message(sig->signature.begin(), sig->signature.end());
  global_message.insert(global_message.end(), sig->trusted_comment.begin(),
                        sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global_message.data(),
                                  global_message.size(), key->public_key.data()) != 0) {
    return signature_failure("The signature verification failed");
  }
  return std::pair{*key, *sig};
}

UpdateResult<void> check_message(const MinisignKey& key, const MinisignSignature& sig,
                                 const uint8_t* message, size_t length) {
  if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.public_key.data()) !=
      0) {
    return signature_failure("The signature verification failed");
  }
  return {};
}

}  // namespace

UpdateResult<void> verify_minisign(std::span<const uint8_t> message, std::string_view pubkey,
                                   std::string_view signature) {
  auto prepared = prepare(pubkey, signature);
  if (!prepared) return std::unexpected(prepared.error());
  const auto& [key, sig] = *prepared;
  if (!sig.prehashed) return check_message(key, sig, message.data(), message.size());
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
  return check_message(key, sig, hash.data(), hash.size());
}

UpdateResult<void> verify_minisign_file(const std::filesystem::path& file, std::string_view pubkey,
                                        std::string_view signature) {
  auto prepared = prepare(pubkey, signature);
  if (!prepared) return std::unexpected(prepared.error());
  const auto& [key, sig] = *prepared;
  std::ifstream in(file, std::ios::binary);
  if (!in) return update_failure(UpdateErrorKind::Unknown, "cannot read " + file.string());
  std::vector<uint8_t> whole;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = static_cast<size_t>(in.gcount());
    auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    if (sig.prehashed) {
      crypto_generichash_update(&state, bytes, got);
    } else {
      // The legacy form signs the file itself, which Ed25519 cannot take in pieces.
      whole.insert(whole.end(), bytes, bytes + got);
    }
  }
  if (in.bad()) return update_failure(UpdateErrorKind::Unknown, "cannot read " + file.string());
  if (!sig.prehashed) return check_message(key, sig, whole.data(), whole.size());
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return check_message(key, sig, hash.data(), hash.size());
}

}  // namespace km::updater
