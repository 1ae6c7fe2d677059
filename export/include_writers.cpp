/*
 * Turns a stream of DMC bytes into C or assembler source text. write_include joins the file,
 * target, syntax row and layout in a Writer, which puts out the guard, the heading notes, the
 * bytes piece by piece, the constants and, for more than one piece, the tables. The byte source is
 * read once in stream order, so the pieces have to go out by rising index. Writer methods return
 * no errors: write_include looks at file->write_error after each chunk and at the end.
 */
#include "export/include_writers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "export/conversion.h"
#include "export/file_write.h"
#include "export/include_syntax.h"
#include "source/source_file.h"

namespace {

// The line buffer in bytes_lines is sized for 16 values, so a larger number here needs a larger
// buffer there.
constexpr int32_t kBytesPerLine = 16;
constexpr int32_t kNamesPerLine = 8;
// A label and "_" with any piece index.
constexpr size_t kPieceLabelCapacity = kIncludeLabelCapacity + 11;

using SyntaxRow = IncludeSyntaxRow;
constexpr auto put = include_put;
// include_syntax_of turns a kind into a syntax by subtracting 3, so both enumerations must keep
// the same order; this stops the build if either of these two kinds no longer matches.
static_assert(include_syntax_of(kExportC) == IncludeSyntax::C && include_syntax_of(kExportCa65) == IncludeSyntax::Ca65);

struct Writer {
  BufferedFile* file;
  const IncludeTarget& target;
  const SyntaxRow& row;
  const RomLayout& layout;

  // label + suffix, upper case for C's macros.
  void constant_name(char* out, size_t capacity, const char* label, const char* suffix) const {
    snprintf(out, capacity, "%s%s", label, suffix);
    if (!row.upper_constants) return;
    // Changes ASCII letters alone, whatever the locale: kick_007 with _size becomes KICK_007_SIZE.
    for (char* c = out; *c; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }

  void constant(const char* label, const char* suffix, const char* value) const {
    char name[64];
    constant_name(name, sizeof name, label, suffix);
    put(file, row.constant, name, value);
  }

  void constant(const char* label, const char* suffix, long long value) const {
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    constant(label, suffix, text);
  }

  void comment(const char* text) const { put(file, "%s%s%s\n", row.comment_open, text, row.comment_close); }

  void piece_label(int32_t index, char* out, size_t capacity) const {
    // One piece keeps the bare label; with more, piece 7 of kick is kick_007.
    if (layout.pieces == 1) {
      snprintf(out, capacity, "%s", target.label);
    } else {
      snprintf(out, capacity, "%s_%03d", target.label, static_cast<int>(index));
    }
  }

  int64_t piece_bytes(int32_t index) const {
    // A single piece counts as the last, so its size comes from the layout and is not cut to
    // kRomPieceMaxBytes.
    return index + 1 < layout.pieces ? kRomPieceMaxBytes : layout.last_piece_bytes;
  }

  void header() const {
    char text[256];
    snprintf(text, sizeof text, "%s: %lld bytes of DMC sample in %d piece%s, made by kiv-convert", target.label,
             static_cast<long long>(layout.total_bytes), static_cast<int>(layout.pieces),
             layout.pieces == 1 ? "" : "s");
    comment(text);
    snprintf(text, sizeof text, "$4010 rate index %d, $4011 start level %d, $4013 = (bytes - 1) / 16",
             static_cast<int>(target.rate_index), static_cast<int>(target.start_level));
    comment(text);
    if (target.loop) {
      // Setting bit 6 keeps the rate in the low bits: rate 15 is printed as $4F.
      snprintf(text, sizeof text, "loops: $4010 = rate index | $40 (the loop flag) = $%02X; each pass ends on level %d",
               static_cast<unsigned>(target.rate_index | 0x40), static_cast<int>(target.start_level));
      comment(text);
    }
    if (target.syntax == IncludeSyntax::Ca65) {
      snprintf(text, sizeof text, "the linker places segment %s at or above $C000 with align = 64", target.segment);
      comment(text);
    }
    if (target.syntax == IncludeSyntax::C) {
      snprintf(text, sizeof text,
               "cc65 cannot align an array: give segment %s align = 64 and one sample, at or above $C000",
               target.segment);
      comment(text);
    }
    const int64_t last = layout.last_piece_bytes;
    // Only the last piece's length varies. For 100 bytes, 99 / 16 * 16 + 1 says that 97 are
    // played.
    if ((last - 1) % 16 != 0) {
      snprintf(text, sizeof text,
               "note: %lld bytes is not 16n + 1: the console plays the first %lld; --pad lengthens it to %lld",
               static_cast<long long>(last), static_cast<long long>((last - 1) / 16 * 16 + 1),
               static_cast<long long>(rom_padded_bytes(last)));
      comment(text);
    }
    if (last > kRomPieceMaxBytes) {
      snprintf(text, sizeof text, "note: one sample plays at most %lld bytes; --split makes pieces of that size",
               static_cast<long long>(kRomPieceMaxBytes));
      comment(text);
    }
  }

  void guard(bool open) const {
    if (target.syntax != IncludeSyntax::C) return;
    if (open) {
      put(file, "#ifndef %s\n#define %s\n", target.guard, target.guard);
    } else {
      put(file, "#endif\n");
    }
  }

  void piece_start(int32_t index) const {
    char label[kPieceLabelCapacity];
    piece_label(index, label, sizeof label);
    // Comes before every label, so that each piece and not just the first gets the alignment its
    // syntax offers.
    put(file, "%s", row.align);
    if (target.syntax == IncludeSyntax::C) {
      put(file, "const unsigned char %s[%lld] = {\n", label, static_cast<long long>(piece_bytes(index)));
    } else {
      put(file, "%s:\n", label);
    }
  }

  void piece_end() const {
    if (target.syntax == IncludeSyntax::C) put(file, "};\n");
  }

  // length bytes of one piece, lines of 16 starting afresh with every chunk; the
  // chunks are multiples of 16 within a piece.
  void bytes_lines(const uint8_t* data, int32_t length) const {
    for (int32_t start = 0; start < length; start += kBytesPerLine) {
      // Sixteen values of up to 6 characters with their commas, plus 16 for the line's start and
      // end. The row's strings must fit that, since used grows by the length snprintf wanted, not
      // by what it stored.
      char line[16 * 6 + 16];
      size_t used = static_cast<size_t>(snprintf(line, sizeof line, "%s", row.byte_line));
      const int32_t end = std::min(length, start + kBytesPerLine);
      for (int32_t i = start; i < end; i++) {
        if (i > start) line[used++] = ',';
        used += static_cast<size_t>(snprintf(line + used, sizeof line - used, row.byte_format, data[i]));
      }
      used += static_cast<size_t>(snprintf(line + used, sizeof line - used, "%s", row.line_end));
      file_write(file, line, static_cast<uint32_t>(used));
    }
  }

  void piece_constants(int32_t index) const {
    char label[kPieceLabelCapacity];
    piece_label(index, label, sizeof label);
    const int64_t bytes = piece_bytes(index);
    constant(label, "_size", bytes);
    // The value for $4013, which stands for value * 16 + 1 bytes: 33 bytes give 2, and so do 40,
    // since the division rounds down.
    constant(label, "_length", (bytes - 1) / 16);
    // A null address format means the syntax has no address constant; tables() leaves out its
    // address table on the same test.
    if (row.address) {
      char value[64];
      snprintf(value, sizeof value, row.address, label);
      constant(label, "_address", value);
    }
  }

  // A table of one name per piece: label_NNN + suffix, or the labels themselves.
  void name_table(const char* name, const char* line, const char* suffix) const {
    put(file, "%s:\n", name);
    for (int32_t i = 0; i < layout.pieces; i++) {
      // Ten pieces make a line of 8 names and a line of 2: the last name of each line gets the
      // line end in place of a comma.
      if (i % kNamesPerLine == 0) put(file, "%s", line);
      char label[kPieceLabelCapacity];
      piece_label(i, label, sizeof label);
      put(file, "%s%s%s", label, suffix, i % kNamesPerLine == kNamesPerLine - 1 || i + 1 == layout.pieces ? "\n" : ",");
    }
  }

  void c_table(const char* type, const char* name, const char* suffix, bool upper) const {
    put(file, "%s %s_%s[%d] = {\n", type, target.label, name, static_cast<int>(layout.pieces));
    for (int32_t i = 0; i < layout.pieces; i++) {
      char label[kPieceLabelCapacity];
      piece_label(i, label, sizeof label);
      char entry[64];
      // Constants must be spelled as piece_constants wrote them, so they take the same path
      // through constant_name; array labels keep their case.
      if (upper) {
        constant_name(entry, sizeof entry, label, suffix);
      } else {
        snprintf(entry, sizeof entry, "%s%s", label, suffix);
      }
      put(file, "  %s,\n", entry);
    }
    put(file, "};\n");
  }

  // The entries name the constants of piece_constants, so those are written first.
  void tables() const {
    constant(target.label, "_pieces", layout.pieces);
    char name[64];
    if (target.syntax == IncludeSyntax::C) {
      c_table("const unsigned char* const", "starts", "", false);
      c_table("const unsigned int", "sizes", "_size", true);
      c_table("const unsigned char", "lengths", "_length", true);
      return;
    }
    snprintf(name, sizeof name, "%s_lengths", target.label);
    name_table(name, row.byte_line, "_length");
    if (row.address) {
      snprintf(name, sizeof name, "%s_addresses", target.label);
      name_table(name, row.byte_line, "_address");
    }
    snprintf(name, sizeof name, "%s_starts", target.label);
    name_table(name, row.word_line, "");
  }
};

}  // namespace

bool include_segment_is_valid(const char* name) {
  const size_t length = strlen(name);
  if (length == 0 || length > 32 || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char* c = name; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_')) return false;
  return true;
}

// Returns null when everything was written, else a result text. After a cancel or failure the file
// holds a partial include, which is left to the caller.
const char* write_include(BufferedFile* file, const IncludeTarget& target, const RomLayout& layout,
                          const DmcByteSource& bytes, ConversionCounters* counters) {
  const SyntaxRow& row = include_syntax_row(target.syntax);
  const Writer out{file, target, row, layout};
  out.guard(true);
  out.header();
  put(file, row.open_bytes, target.segment);
  uint8_t chunk[kDmcChunkBytes];
  // done runs across the pieces for the progress figure, while in_piece starts again with each.
  int64_t done = 0;
  for (int32_t piece = 0; piece < layout.pieces; piece++) {
    out.piece_start(piece);
    const int64_t piece_bytes = out.piece_bytes(piece);
    for (int64_t in_piece = 0; in_piece < piece_bytes;) {
      if (!report_progress(counters, static_cast<double>(done) / static_cast<double>(layout.total_bytes)))
        return kTextCancelled;
      // A chunk stops at its piece's end, so the next label starts with the right byte.
      const int32_t length = static_cast<int32_t>(std::min<int64_t>(piece_bytes - in_piece, kDmcChunkBytes));
      bytes.fill(bytes.context, chunk, length);
      // Tested before the chunk is written, so that bytes filled from a failed read do not reach
      // the file.
      if (bytes.source->failed) return kTextSourceReadFailed;
      out.bytes_lines(chunk, length);
      if (file->write_error) return kTextCannotWrite;
      in_piece += length;
      done += length;
    }
    out.piece_end();
  }
  put(file, "%s", row.close_bytes);
  for (int32_t piece = 0; piece < layout.pieces; piece++) out.piece_constants(piece);
  out.constant(target.label, "_rate", target.rate_index);
  out.constant(target.label, "_level", target.start_level);
  if (layout.pieces > 1) out.tables();
  out.guard(false);
  // Catches a failure in the text written since the last chunk's check.
  return file->write_error ? kTextCannotWrite : nullptr;
}
