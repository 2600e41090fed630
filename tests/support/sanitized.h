// Whether this test binary runs under AddressSanitizer: some behaviour differs there on purpose
// (the supervisor leaves a faulted program ended, for its report). clang names the sanitizer by
// a feature, GCC by a macro.
#pragma once

namespace km::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace km::testing
