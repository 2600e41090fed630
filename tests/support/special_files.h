// Files that would stall or swamp a reader: FIFOs with no writer and huge sparse files.
#pragma once

#include <cstdint>
#include <filesystem>

namespace km::testing {

// A FIFO at the path; fails the test when it cannot be made.
void make_fifo(const std::filesystem::path& path);

// A file of the size that takes (almost) no disk; fails the test when it cannot be made.
void make_sparse_file(const std::filesystem::path& path, uint64_t size);

}  // namespace km::testing
