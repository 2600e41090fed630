#include "util/file_read_buffer.h"

#include <unistd.h>

#include <cerrno>

namespace km::util {

FileReadBuffer::int_type FileReadBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (read_error_ != 0) return traits_type::eof();
  while (true) {
    const ssize_t got = ::read(file_.fd(), block_.data(), block_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_error_ = errno;
    if (got <= 0) return traits_type::eof();
    setg(block_.data(), block_.data(), block_.data() + got);
    return traits_type::to_int_type(*gptr());
  }
}

}  // namespace km::util
