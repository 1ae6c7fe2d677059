#pragma once
// Reducing a cursor to a classic monochrome one (AND and XOR masks), apart from the
// cache of system cursors so that it can be used on any cursor.
#include <windows.h>

#include <cstdint>

constexpr int kCursorMaxSize = 64;

// Bytes per row of the monochrome result: whole 16-bit words.
constexpr int mono_cursor_stride(int width) { return (width + 15) / 16 * 2; }

// colour and mask: width x height top-down 32-bit pixels (blue in the low byte, alpha
// in the top byte). out: 2 x height rows of mono_cursor_stride(width) bytes, the AND
// mask then the XOR mask, MSB leftmost.
void mono_cursor_planes(const uint32_t* colour, const uint32_t* mask, int width, int height, uint8_t* out);

// The monochrome version of source as a new cursor, or source itself when it cannot
// be read, is larger than 64 x 64, or the new cursor cannot be made.
HCURSOR mono_cursor_from(HCURSOR source);
