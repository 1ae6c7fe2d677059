#include "export/rom_layout.h"

#include <cstdio>
#include <cstring>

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
