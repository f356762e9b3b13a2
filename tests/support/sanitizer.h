#ifndef INFPSM_TESTS_SUPPORT_SANITIZER_H
#define INFPSM_TESTS_SUPPORT_SANITIZER_H

// True in a build with AddressSanitizer, which reserves terabytes of address
// space for itself: a test that runs a program under an address-space limit
// runs it without the limit there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

#endif
