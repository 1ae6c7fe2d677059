/*
 * Funnels the integer writers through file_write, so that buffering and the sticky write_error are
 * handled in one place; file_open_write must come first, and a flush or close last to send what is
 * still buffered.
 */
#include "export/file_write.h"

#include <cstring>

#include "source/platform_file.h"

bool file_open_write(BufferedFile* file, const char* path) {
  file->handle = kNoFile;
  file->write_error = false;
  file->count = 0;
  file->handle = platform_file_ops()->open_write(path);
  return file->handle != kNoFile;
}

bool file_write(BufferedFile* file, const void* data, uint32_t length) {
  // The sum is 64 bits wide so that a huge length cannot wrap past the test. Flushing before a
  // large block keeps the bytes in order.
  if (uint64_t{file->count} + length > sizeof file->buffer) file_flush(file);
  if (length < sizeof file->buffer) {
    memcpy(file->buffer + file->count, data, length);
    file->count += length;
  } else {
    uint32_t written = 0;
    if (!platform_file_ops()->write(file->handle, data, length, &written) || written != length)
      file->write_error = true;
  }
  return !file->write_error;
}

void file_put_u8(BufferedFile* file, uint8_t value) { file_write(file, &value, 1); }

void file_put_u16le(BufferedFile* file, uint16_t value) {
  file_put_u8(file, static_cast<uint8_t>(value & 0xFF));
  file_put_u8(file, static_cast<uint8_t>(value >> 8));
}

void file_put_u32le(BufferedFile* file, uint32_t value) {
  file_put_u16le(file, static_cast<uint16_t>(value & 0xFFFF));
  file_put_u16le(file, static_cast<uint16_t>(value >> 16));
}
