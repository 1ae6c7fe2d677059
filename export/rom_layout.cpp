#include "export/rom_layout.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "export/platform_paths.h"

int64_t rom_padded_bytes(int64_t bytes) { return bytes <= 1 ? 1 : (bytes - 1 + 15) / 16 * 16 + 1; }

RomLayout rom_layout(int64_t stream_bytes, bool pad, bool split) {
  RomLayout layout;
  layout.pieces = 1;
  layout.last_piece_bytes = stream_bytes;
  if (split && stream_bytes > kRomPieceMaxBytes) {
    const int64_t full = (stream_bytes - 1) / kRomPieceMaxBytes;  // the last piece is never empty
    layout.pieces = static_cast<int32_t>(full + 1 < INT32_MAX ? full + 1 : INT32_MAX);
    layout.last_piece_bytes = stream_bytes - full * kRomPieceMaxBytes;
  }
  if (pad) layout.last_piece_bytes = rom_padded_bytes(layout.last_piece_bytes);
  layout.total_bytes = (int64_t{layout.pieces} - 1) * kRomPieceMaxBytes + layout.last_piece_bytes;
  return layout;
}

bool rom_piece_path(const char* output, int32_t index, char* out, size_t capacity) {
  const char* name = path_base_name(output);
  // A dot that starts the name (".dmc") makes a hidden file, not an extension.
  const char* dot = strrchr(name, '.');
  if (dot == name) dot = nullptr;
  const size_t stem = dot ? static_cast<size_t>(dot - output) : strlen(output);
  const char* extension = dot ? dot : "";
  const int written = snprintf(out, capacity, "%.*s.%03d%s", static_cast<int>(stem), output, index, extension);
  return written > 0 && static_cast<size_t>(written) < capacity;
}

namespace {

// Three digits at text, as a number; -1 when they are not.
int32_t three_digits(const char* text) {
  for (int i = 0; i < 3; ++i)
    if (text[i] < '0' || text[i] > '9') return -1;
  return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
}

}  // namespace

bool rom_piece_owner(const char* piece, char* out, size_t capacity, int32_t* index) {
  const char* name = path_base_name(piece);
  const size_t length = strlen(piece);
  // The number sits before the last dot ("NAME.NNN.EXT") or at the end ("NAME.NNN").
  const char* last_dot = strrchr(name, '.');
  const char* before_extension = last_dot && last_dot - name >= 4 ? last_dot - 4 : nullptr;
  const char* at_end = piece + length - name >= 4 ? piece + length - 4 : nullptr;
  for (const char* number : {before_extension, at_end}) {
    if (!number || number == name || number[0] != '.') continue;  // an OUTPUT names a file
    const int32_t found = three_digits(number + 1);
    if (found < 0) continue;
    const int written = snprintf(out, capacity, "%.*s%s", static_cast<int>(number - piece), piece, number + 4);
    if (written <= 0 || static_cast<size_t>(written) >= capacity) continue;
    // Only a name that rom_piece_path gives back is a piece: "a.dmc.001" is none.
    std::string again(length + 1, '\0');
    if (rom_piece_path(out, found, again.data(), again.size()) && strcmp(again.c_str(), piece) == 0) {
      *index = found;
      return true;
    }
  }
  return false;
}

bool bank_image_path(const char* output, int32_t bank, char* out, size_t capacity) {
  const char* name = output;
  for (const char* c = output; *c; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  const char* dot = strrchr(name, '.');
  if (dot == name) dot = nullptr;
  const size_t stem = dot ? static_cast<size_t>(dot - output) : strlen(output);
  const int written =
      snprintf(out, capacity, "%.*s.bank%d.bin", static_cast<int>(stem), output, static_cast<int>(bank));
  return written > 0 && static_cast<size_t>(written) < capacity;
}
