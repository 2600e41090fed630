// A model source read from a JSON file: the automation mode's way to point the program at a
// catalogue and a file host of a test, instead of the built-in catalogue and public repository.
//
//   {"host": "http://127.0.0.1:8080",
//    "ca_file": "/path/ca.pem",                       (optional)
//    "catalog": [{"id": "...", "repo": "owner/name", "revision": "<40 hex>",
//                 "gguf_file": "m.gguf", "gguf_sha256": "<64 hex>", "gguf_bytes": 123,
//                 "mmproj_file": "p.gguf", "mmproj_sha256": "<64 hex>", "mmproj_bytes": 45}]}
//
// The host must be this machine (127.0.0.1): the file exists for tests, never to fetch models
// from elsewhere. File names are plain names, so nothing lands outside the models folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "llm/model_download.h"
#include "util/app_error.h"

namespace km::llm {

// The command-line option that names the file; honoured only in automation mode.
inline constexpr std::string_view kModelSourceOption = "--model-source=";

// The source described by the text; the entries' texts live as long as the returned source.
Result<std::shared_ptr<ModelSource>> parse_model_source(std::string_view json_text);

// Reads and parses the file; every failure names the file.
Result<std::shared_ptr<ModelSource>> read_model_source_file(const std::filesystem::path& file);

}  // namespace km::llm
