#pragma once
// The platform's file calls, as a table so that tests and the fuzzer can run the
// same code over an in-memory file system that fails any call on request.
// platform_file_win32.cpp uses the Win32 calls, platform_file_posix.cpp POSIX.
#include <cstdint>

#include "source/buffered_file.h"

// Room for the longest full path of any platform, NUL included (POSIX's PATH_MAX);
// each platform takes only as much as its path_capacity says.
constexpr uint32_t kMaxPathCapacity = 4096;

struct PlatformFileOps {
  // CreateFileA(GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING); kNoFile on failure.
  FileHandle (*open_read)(const char* path);
  // CreateFileA(GENERIC_WRITE, no sharing, CREATE_ALWAYS); kNoFile on failure.
  FileHandle (*open_write)(const char* path);
  bool (*read)(FileHandle file, void* data, uint32_t count, uint32_t* got);
  bool (*write)(FileHandle file, const void* data, uint32_t count, uint32_t* written);
  bool (*seek)(FileHandle file, uint32_t offset);  // from the beginning
  int64_t (*size)(FileHandle file);                // -1 on failure
  bool (*close)(FileHandle file);
  // GetFullPathNameA: the length of the full name written to out (which holds
  // capacity bytes), or the size needed when it does not fit; 0 on failure.
  uint32_t (*full_path)(const char* path, char* out, uint32_t capacity);
  // The longest full path the platform takes, NUL included: MAX_PATH (260) on
  // Windows, PATH_MAX on POSIX; at most kMaxPathCapacity.
  uint32_t path_capacity;
  // What a longer path is told; none: the caller's own text (the Windows build's).
  const char* path_too_long;
};

const PlatformFileOps* platform_file_ops();              // the one in force
void platform_file_ops_set(const PlatformFileOps* ops);  // nullptr restores the platform's
const PlatformFileOps* platform_file_ops_native();
