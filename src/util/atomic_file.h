// Replacing a file so that readers see either the old or the new content, never a torn one.
//
// The content goes to a new temporary file in the target's folder, is flushed to disk and then
// renamed over the target. When any step fails, the temporary file is removed and the previous
// file stays as it was. Safe to call from any thread (distinct temporary names per call).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/app_error.h"

namespace km::util {

// The operating system's text for an errno value, as "<message> (os error <n>)".
std::string os_error_text(int error_number);

// Writes bytes to path atomically. The parent folder must exist. Fails with Other carrying
// os_error_text() of the first failing system call.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The name of the next temporary write_file_atomically makes: ".km-<pid>-<mark>-<count>.tmp"
// (decimal process id, the hexadecimal mark drawn once a process, a decimal count). Each call
// takes a new count.
std::string next_temporary_name();

// True for a name of exactly that form: a temporary of write_file_atomically, here or in another
// process (one killed while writing leaves it behind).
bool is_temporary_name(std::string_view name);

// The whole content of a file; Other with os_error_text() when it cannot be read.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace km::util
