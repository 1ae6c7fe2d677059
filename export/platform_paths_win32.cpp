#include <windows.h>

#include <cstdio>
#include <cstring>

#include "export/platform_paths.h"

namespace {

bool win32_temp_name(const char* dir, const char* prefix, char* out) {
  return GetTempFileNameA(dir, prefix, 0, out) != 0;
}

PathKind win32_kind(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::None;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

bool win32_move(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

bool win32_remove(const char* path) { return DeleteFileA(path) != 0; }

bool win32_set_normal(const char* path) { return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) != 0; }

bool win32_list(const char* dir, void (*each)(const char* name, void* context), void* context) {
  char pattern[kPathCapacity];
  const size_t length = strlen(dir);
  const char* separator = length > 0 && dir[length - 1] == '\\' ? "" : "\\";
  if (snprintf(pattern, sizeof pattern, "%s%s*", dir, separator) >= static_cast<int>(sizeof pattern)) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    each(found.cFileName, context);
  } while (FindNextFileA(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

// No atomic replace: MoveFileA refuses an existing target, so the job moves the
// old file aside under a backup name first.
const PlatformPathOps kWin32PathOps = {
    win32_temp_name, win32_kind, win32_move, win32_remove, win32_set_normal, nullptr, directory_cut_backslash, win32_list,
};

}  // namespace

const PlatformPathOps* platform_path_ops_native() { return &kWin32PathOps; }
