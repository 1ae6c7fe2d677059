#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "export/platform_paths.h"
#include "source/platform_error.h"

namespace {

// Notes the reason when a call failed.
bool noted(bool ok) {
  if (!ok) platform_error_note_last();
  return ok;
}

bool win32_temp_name(const char* dir, const char* prefix, char* out) {
  return noted(GetTempFileNameA(dir, prefix, 0, out) != 0);
}

// GetTempFileNameA's form: the prefix's first three letters, one to four hex
// digits, ".tmp", in any case as Windows names are.
bool win32_is_temp_name(const char* name, const char* prefix) {
  const size_t length = strnlen(prefix, 3);
  if (_strnicmp(name, prefix, length) != 0) return false;
  const char* digits = name + length;
  size_t count = 0;
  while (isxdigit(static_cast<unsigned char>(digits[count]))) count++;
  return count >= 1 && count <= 4 && _stricmp(digits + count, ".tmp") == 0;
}

PathKind win32_kind(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::None;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

bool win32_move(const char* from, const char* to) { return noted(MoveFileA(from, to) != 0); }

bool win32_remove(const char* path) { return noted(DeleteFileA(path) != 0); }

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

bool handle_identity(HANDLE file, FileIdentity* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  *out = FileIdentity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return true;
}

bool win32_identity(const char* path, FileIdentity* out) {
  HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool known = handle_identity(named, out);
  CloseHandle(named);
  return known;
}

bool win32_same_file(const char* path, FileHandle open_file) {
  FileIdentity named, opened;
  return open_file != kNoFile && win32_identity(path, &named) &&
         handle_identity(reinterpret_cast<HANDLE>(open_file), &opened) && named.volume == opened.volume &&
         named.index == opened.index;
}

// Deleted when closed, so the probe leaves nothing, whatever happens.
bool win32_can_create(const char* path) {
  HANDLE probe = CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS) return true;
    platform_error_note_last();
    return false;
  }
  CloseHandle(probe);
  return true;
}

// No sharing: a second opener is refused until the holder closes; the system
// closes (and so deletes) the file when the process ends however it ends. A
// symbolic link (any reparse point) under the lock's name is refused, not
// followed to make a file elsewhere.
FileHandle win32_lock(const char* path, bool* busy) {
  *busy = false;
  const DWORD before = GetFileAttributesA(path);
  if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_REPARSE_POINT)) {
    platform_error_note(ERROR_CANT_ACCESS_FILE);
    return kNoFile;
  }
  HANDLE lock = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (lock != INVALID_HANDLE_VALUE && GetFileType(lock) != FILE_TYPE_DISK) {
    CloseHandle(lock);
    platform_error_note(ERROR_CANT_ACCESS_FILE);
    return kNoFile;
  }
  if (lock != INVALID_HANDLE_VALUE) return reinterpret_cast<FileHandle>(lock);
  const DWORD error = GetLastError();
  // A file that its holder is deleting refuses access until it is gone; a
  // directory of that name, or a directory that takes no new file, stays so.
  const DWORD attributes = GetFileAttributesA(path);
  const bool pending = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() == ERROR_ACCESS_DENIED
                                                             : (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  *busy = error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && pending);
  platform_error_note(static_cast<int32_t>(error));
  return kNoFile;
}

void win32_unlock(const char*, FileHandle lock) { CloseHandle(reinterpret_cast<HANDLE>(lock)); }

bool win32_make_directory(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return true;
  const DWORD reason = GetLastError();
  if (reason == ERROR_ALREADY_EXISTS && win32_kind(path) == PathKind::Directory) return true;
  SetLastError(reason);
  return noted(false);
}

// No atomic replace: MoveFileA refuses an existing target, so the job moves the
// old file aside under a backup name first.
const PlatformPathOps kWin32PathOps = {
    win32_temp_name,
    win32_kind,
    win32_move,
    win32_remove,
    win32_set_normal,
    nullptr,
    directory_cut_backslash,
    win32_list,
    nullptr,
    win32_same_file,
    nullptr,
    win32_can_create,
    win32_lock,
    win32_unlock,
    win32_identity,
    win32_make_directory,
    kWindowsSeparators,
    win32_is_temp_name,
    nullptr,
};

}  // namespace

const PlatformPathOps* platform_path_ops_native() { return &kWin32PathOps; }
