/*
 * Notes GetLastError as this thread's error code and turns codes into the system's text, trimmed
 * for use inside a message.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "source/platform_error.h"

void platform_error_note_last() { platform_error_note(static_cast<int32_t>(GetLastError())); }

void platform_error_describe(int32_t code, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, out, static_cast<DWORD>(capacity), nullptr);
  // The system's texts end in ".\r\n"; a message puts them in parentheses.
  while (length > 0 &&
         (out[length - 1] == '\n' || out[length - 1] == '\r' || out[length - 1] == '.' || out[length - 1] == ' '))
    out[--length] = '\0';
  // FormatMessageA returns 0 for a code it has no text for and for a text that does not fit; the
  // number is given instead.
  if (length == 0) snprintf(out, capacity, "error %lu", static_cast<unsigned long>(code));
}
