// Signature check of release packages: minisign public keys and signatures (Ed25519 over the
// BLAKE2b-512 hash of the file, or over the file itself in the legacy form), each carried as the
// base64 text of its file. The trusted comment is covered by the global signature.
//
// Pure functions; callable from any thread. Every failure is of kind "signature".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "updater/state.h"

namespace km::updater {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// `encoded`: base64 of the public key file (an untrusted comment line and the key line).
UpdateResult<MinisignKey> parse_public_key(std::string_view encoded);
// `encoded`: base64 of the signature file (untrusted comment, signature, trusted comment, global
// signature).
UpdateResult<MinisignSignature> parse_signature(std::string_view encoded);

UpdateResult<void> verify_minisign(std::span<const uint8_t> message, std::string_view pubkey,
                                   std::string_view signature);
// The same over a file's content, read in pieces where the form allows it.
UpdateResult<void> verify_minisign_file(const std::filesystem::path& file, std::string_view pubkey,
                                        std::string_view signature);

}  // namespace km::updater
