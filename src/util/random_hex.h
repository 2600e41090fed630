// Random texts from the system's secure source: keys and tokens that other programs or other
// installations must not guess or share by chance.
#pragma once

#include <cstddef>
#include <string>

namespace km::util {

// `bytes` random bytes from getrandom, as lower-case hexadecimal (twice as many characters).
std::string random_hex(size_t bytes);

}  // namespace km::util
