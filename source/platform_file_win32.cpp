// The Win32 file calls behind the platform seam.
#include <windows.h>

#include "source/platform_error.h"
#include "source/platform_file.h"

namespace {

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// CreateFileA reports failure as INVALID_HANDLE_VALUE, which is -1 and not 0; the mapping lets
// callers test for kNoFile alone.
FileHandle from_handle(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h); }

// Only a disk file is a source: a pipe, a console or a device (NUL, COM1) is not.
FileHandle open_read(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Noted at once, since a later call may replace the thread's last error.
  if (h == INVALID_HANDLE_VALUE) platform_error_note_last();
  // The type can be asked only of an open handle, so a refused one has to be closed here.
  if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    platform_error_note(ERROR_INVALID_FUNCTION);
    return kNoFile;
  }
  return from_handle(h);
}

FileHandle open_write(const char* path) {
  // CREATE_ALWAYS empties an existing file at once, before anything is written.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) platform_error_note_last();
  return from_handle(h);
}

bool read_file(FileHandle file, void* data, uint32_t count, uint32_t* got) {
  DWORD n = 0;
  // Reaching the end of the file is a success with n below count, so the caller has to compare the
  // two.
  BOOL ok = ReadFile(handle_of(file), data, count, &n, nullptr);
  if (!ok) platform_error_note_last();
  *got = n;
  return ok != 0;
}

bool write_file(FileHandle file, const void* data, uint32_t count, uint32_t* written) {
  DWORD n = 0;
  BOOL ok = WriteFile(handle_of(file), data, count, &n, nullptr);
  if (!ok) platform_error_note_last();
  *written = n;
  return ok != 0;
}

bool seek_file(FileHandle file, uint32_t offset) {
  // file_seek passes at most 0x7FFFFFFF, so the cast stays positive and a good position cannot
  // equal the failure value 0xFFFFFFFF.
  return SetFilePointer(handle_of(file), static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

int64_t size_file(FileHandle file) {
  DWORD high = 0;
  DWORD low = GetFileSize(handle_of(file), &high);
  // A low half of 0xFFFFFFFF can also belong to a real size, so the last error decides.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

bool close_file(FileHandle file) {
  if (CloseHandle(handle_of(file))) return true;
  platform_error_note_last();
  return false;
}

uint32_t full_path(const char* path, char* out, uint32_t capacity) {
  return GetFullPathNameA(path, capacity, out, nullptr);
}

const PlatformFileOps kNative = {open_read, open_write, read_file, write_file, seek_file,
                                 size_file, close_file, full_path, MAX_PATH,   nullptr};

}  // namespace

const PlatformFileOps* platform_file_ops_native() { return &kNative; }
