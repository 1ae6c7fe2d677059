/*
 * Notes errno as this thread's error code and words codes with strerror.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "source/platform_error.h"

void platform_error_note_last() { platform_error_note(errno); }

void platform_error_describe(int32_t code, char* out, size_t capacity) {
  if (capacity == 0) return;
  snprintf(out, capacity, "%s", strerror(code));
}
