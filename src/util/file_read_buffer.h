// A stream buffer that reads an opened file in large blocks, for readers that take their input
// one character at a time (a streaming JSON parser): each character then costs a pointer step,
// not a locked call into the C library.
#pragma once

#include <array>
#include <streambuf>
#include <utility>

#include "util/user_file.h"

namespace km::util {

class FileReadBuffer : public std::streambuf {
 public:
  explicit FileReadBuffer(UserFile file) : file_(std::move(file)) {}

  // The system's error number of a read that failed (the stream then ended there); 0 when none
  // did.
  int read_error() const { return read_error_; }

 protected:
  int_type underflow() override;

 private:
  UserFile file_;
  std::array<char, 1 << 16> block_{};
  int read_error_ = 0;
};

}  // namespace km::util
