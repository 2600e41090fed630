// Random texts from the system's secure source: keys and tokens that other programs or other
// installations must not guess or share by chance.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "util/app_error.h"

namespace km::util {

// `bytes` random bytes from getrandom, as lower-case hexadecimal (twice as many characters).
// An interrupted or short draw is drawn again a bounded number of times; a source that fails
// otherwise (a kernel without the call, a sandbox that refuses it) gives Other with its reason
// instead of waiting for a source that never comes back.
Result<std::string> try_random_hex(size_t bytes);

// Replaces getrandom (same contract: bytes written, or -1 with errno) while tests look at a
// failing source; an empty function puts the system's back. Set it while nothing draws.
void set_random_source(std::function<ssize_t(void* buffer, size_t length)> source);

}  // namespace km::util
