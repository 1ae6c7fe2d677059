#pragma once
// What differs between the include files' targets (ca65, asm6, NESASM, C), as one
// table that the sample's include and the bank's include both write through.
#include <cstdint>

#include "source/buffered_file.h"

enum class IncludeSyntax : int32_t { Ca65, Asm6, Nesasm, C };

struct IncludeSyntaxRow {
  const char* comment_open;
  const char* comment_close;
  const char* open_bytes;   // before the first piece; may name the segment (%s)
  const char* close_bytes;  // after the last piece
  const char* align;        // brings the location to a multiple of 64
  const char* byte_line;    // starts a line of bytes
  const char* byte_format;  // one byte
  const char* line_end;     // ends a line of bytes
  const char* constant;     // name, value
  const char* address;      // the $4012 value of a label; none where not given
  const char* word_line;    // starts a line of 16-bit values
  bool upper_constants;
};

const IncludeSyntaxRow& include_syntax_row(IncludeSyntax syntax);

// Formatted text into the file, at most 511 characters; the sticky write error
// carries any failure.
[[gnu::format(printf, 2, 3)]] void include_put(BufferedFile* file, const char* format, ...);
