#pragma once
// Include files for NES programs: the .dmc bytes as assembler or C source under a
// label, each sample on a 64-byte boundary, with the register values a player
// writes ($4010 rate, $4011 start level, $4012 address, $4013 length).
#include <cstdint>

#include "export/include_label.h"
#include "export/include_syntax.h"
#include "export/output_writers.h"
#include "export/rom_layout.h"

struct ConversionCounters;

inline constexpr char kDefaultSegment[] = "DPCM";

struct IncludeTarget {
  IncludeSyntax syntax;
  char label[kIncludeLabelCapacity];
  char guard[kIncludeGuardCapacity];  // C only: as include_guard makes it
  const char* segment;                // ca65 and cc65: where the bytes go
  int32_t rate_index;                 // for $4010
  int32_t start_level;                // for $4011: the level the encoder started from
  bool loop = false;                  // the stream loops: the player sets $4010's loop flag
};

// The whole include for a stream laid out as layout (one piece, or pieces with a
// table of them), its bytes from bytes in chunks, reporting before each.
const char* write_include(BufferedFile* file, const IncludeTarget& target, const RomLayout& layout,
                          const DmcByteSource& bytes, ConversionCounters* counters);

constexpr bool export_kind_is_include(int32_t kind) { return kind >= 3 && kind <= 6; }
// The syntax of an include kind of export/conversion.h.
constexpr IncludeSyntax include_syntax_of(int32_t kind) { return static_cast<IncludeSyntax>(kind - 3); }

// A segment name ca65 and cc65 accept: letters, digits and '_', not starting with
// a digit, at most 32 characters.
bool include_segment_is_valid(const char* name);
