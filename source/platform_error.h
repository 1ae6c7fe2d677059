#pragma once
// The system's reason for the last platform call of this thread that failed, for
// messages that name it ("No space left on device"). The seams note it where a
// call fails; platform_error_posix.cpp reads errno, platform_error_win32.cpp
// GetLastError.
#include <cstddef>
#include <cstdint>

// Codes of the program's own, for what the system has no code for: a name that
// is no regular file (a FIFO, a device, a socket) where one is needed, and a name
// the program would make that does not fit in a path.
inline constexpr int32_t kErrorNotRegularFile = -2;
inline constexpr int32_t kErrorPathTooLong = -3;

void platform_error_clear();
void platform_error_note_last();  // the platform's current error code, now
void platform_error_note(int32_t code);
bool platform_error_noted();
// The noted code, for a thread that works for another to hand it on with
// platform_error_note; meaningful only while platform_error_noted().
int32_t platform_error_code();
// The noted reason as the system words it, without a trailing full stop or line
// break; false (and "" in out) when nothing was noted since the last clear.
bool platform_error_text(char* out, size_t capacity);
// The platform's text for a code.
void platform_error_describe(int32_t code, char* out, size_t capacity);
