#pragma once
// One open file with a 1 KiB output buffer. The read side lives here, the write
// side in export/file_write.h; both go through the platform seam of platform_file.h.
#include <cstdint>

using FileHandle = intptr_t;  // 0 = no file
constexpr FileHandle kNoFile = 0;

struct BufferedFile {
  FileHandle handle;
  bool write_error;  // sticky: set by the first failed or short write
  uint8_t buffer[1024];
  uint32_t count;  // bytes pending in buffer
};

// Read side.
bool file_open_read(BufferedFile* file, const char* path);
bool file_seek(BufferedFile* file, uint32_t offset);  // fails above 0x7FFFFFFF
bool file_read_exact(BufferedFile* file, void* buffer, uint32_t count);
int32_t file_size(BufferedFile* file);  // -1 on failure or 2 GiB and more

// Shared by both sides.
void file_flush(BufferedFile* file);
bool file_close(BufferedFile* file);
