#include "source/platform_error.h"

#include <cstdio>

#include "source/result_texts.h"

namespace {
// Each job runs on a thread of its own: its reason is not another job's.
thread_local bool t_noted = false;
thread_local int32_t t_code = 0;
}  // namespace

void platform_error_clear() { t_noted = false; }

void platform_error_note(int32_t code) {
  t_noted = true;
  t_code = code;
}

bool platform_error_noted() { return t_noted; }

int32_t platform_error_code() { return t_code; }

bool platform_error_text(char* out, size_t capacity) {
  if (capacity > 0) out[0] = '\0';
  if (!t_noted) return false;
  if (t_code == kErrorNotRegularFile) {
    snprintf(out, capacity, "%s", kTextNotRegularFile);
  } else if (t_code == kErrorPathTooLong) {
    snprintf(out, capacity, "%s", kTextPathTooLong);
  } else {
    platform_error_describe(t_code, out, capacity);
  }
  return true;
}
