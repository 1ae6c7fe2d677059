#pragma once
// Write side of BufferedFile: small writes collect in its 1 KiB buffer, blocks of
// 1 KiB or more go straight to the platform after anything pending. file_flush and
// file_close (source/buffered_file.h) serve both sides.
#include <cstdint>

#include "source/buffered_file.h"

// Clears the record and creates the file (create-always, no sharing).
bool file_open_write(BufferedFile* file, const char* path);
// True while no write of this file has failed.
bool file_write(BufferedFile* file, const void* data, uint32_t length);

// Little-endian integers a byte at a time; the sticky write_error carries any
// failure to the next tested write or to the close.
void file_put_u8(BufferedFile* file, uint8_t value);
void file_put_u16le(BufferedFile* file, uint16_t value);
void file_put_u32le(BufferedFile* file, uint32_t value);
