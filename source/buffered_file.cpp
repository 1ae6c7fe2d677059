/*
 * Opens, seeks, reads and closes one file through the platform table and writes out the bytes
 * pending in its buffer. Reads and seeks go straight to the handle and take no account of pending
 * bytes. A failed flush returns nothing but sets write_error, which file_close turns into its
 * result.
 */
#include "source/buffered_file.h"

#include "source/platform_file.h"

namespace {
void clear(BufferedFile* file) {
  file->handle = kNoFile;
  file->write_error = false;
  file->count = 0;
}
}  // namespace

bool file_open_read(BufferedFile* file, const char* path) {
  clear(file);
  file->handle = platform_file_ops()->open_read(path);
  return file->handle != kNoFile;
}

bool file_seek(BufferedFile* file, uint32_t offset) {
  if (offset > 0x7FFFFFFFu) return false;
  return platform_file_ops()->seek(file->handle, offset);
}

bool file_read_exact(BufferedFile* file, void* buffer, uint32_t count) {
  uint32_t got = 0;
  if (!platform_file_ops()->read(file->handle, buffer, count, &got)) return false;
  return got == count;
}

int32_t file_size(BufferedFile* file) {
  int64_t size = platform_file_ops()->size(file->handle);
  if (size < 0 || size > 0x7FFFFFFF) return -1;
  return static_cast<int32_t>(size);
}

void file_flush(BufferedFile* file) {
  if (file->count == 0) return;
  uint32_t written = 0;
  if (file->handle == kNoFile || !platform_file_ops()->write(file->handle, file->buffer, file->count, &written) ||
      written != file->count)
    file->write_error = true;
  // Emptied after a failure too: the bytes are dropped and only write_error tells.
  file->count = 0;
}

bool file_close(BufferedFile* file) {
  if (file->handle == kNoFile) {
    file->count = 0;
    return false;
  }
  // Must run before the close, while the handle is still valid.
  file_flush(file);
  bool closed = platform_file_ops()->close(file->handle);
  file->handle = kNoFile;
  return closed && !file->write_error;
}
