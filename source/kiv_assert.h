#pragma once
// Checked preconditions. KIV_ASSERT(cond, "why") stops the program with the place
// and the reason when cond is false, in debug builds and in the sanitizer and fuzz
// builds (KIV_CHECKS); in release builds cond is compiled but never evaluated.
#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(KIV_CHECKS)
inline constexpr bool kKivChecks = true;
#else
inline constexpr bool kKivChecks = false;
#endif

[[noreturn]] inline void kiv_assert_failed(const char* file, int line, const char* condition, const char* why) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s (%s)\n", file, line, why, condition);
  std::fflush(stderr);
  std::abort();
}

// The && keeps cond unevaluated where the checks are off.
#define KIV_ASSERT(cond, why)                                                     \
  do {                                                                            \
    if (kKivChecks && !(cond)) kiv_assert_failed(__FILE__, __LINE__, #cond, why); \
  } while (false)
