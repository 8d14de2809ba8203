#pragma once
// QV_TEST_ASAN is defined when the test is built with AddressSanitizer (GCC or clang), for
// tests whose bounds or memory figures differ under it.
#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif
