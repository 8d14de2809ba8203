#pragma once
// Invariants that fast paths rely on without testing them (plain pointers and indices where
// a checked access used to be), checked in the sanitizer build, which defines
// _GLIBCXX_ASSERTIONS for the standard library's own checks. Elsewhere QV_ASSERT costs
// nothing: its condition is not evaluated.

#include <cstdio>
#include <cstdlib>

#if defined(_GLIBCXX_ASSERTIONS)
#define QV_ASSERTIONS 1
#else
#define QV_ASSERTIONS 0
#endif

namespace qv {

// True in the build that checks the invariants, for state kept only to check them.
inline constexpr bool kAssertions = QV_ASSERTIONS != 0;

[[noreturn]] inline void assertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

}  // namespace qv

#if QV_ASSERTIONS
#define QV_ASSERT(condition) ((condition) ? static_cast<void>(0) : ::qv::assertionFailed(#condition, __FILE__, __LINE__))
#else
#define QV_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
