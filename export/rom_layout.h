#pragma once
// The sizes a .dmc takes in a ROM. The console plays a sample of 16n + 1 bytes,
// n = 0..255 from its sample length register, so a stream is padded to such a
// length and cut into pieces of at most 4081 bytes.
#include <cstddef>
#include <cstdint>

constexpr int64_t kRomPieceMaxBytes = 4081;  // 16 x 255 + 1
constexpr int32_t kRomMaxPieces = 1000;      // OUTPUT.000 .. OUTPUT.999

// The shortest length of 16n + 1 bytes that holds bytes (bytes >= 1).
int64_t rom_padded_bytes(int64_t bytes);

struct RomLayout {
  int64_t total_bytes;       // all pieces together: the stream, padded where asked
  int32_t pieces;            // 1 without split
  int64_t last_piece_bytes;  // the only piece without split
};

// A stream of stream_bytes (>= 1): with pad the last (or only) piece is padded
// to 16n + 1 bytes; with split every piece but the last is kRomPieceMaxBytes.
// The piece count may pass kRomMaxPieces; the caller refuses that.
RomLayout rom_layout(int64_t stream_bytes, bool pad, bool split);

// OUTPUT with ".NNN" (index, three digits) before its extension: "a/b.dmc" and 7
// give "a/b.007.dmc"; a name without an extension gets the number at its end.
// False when the result does not fit in capacity bytes.
bool rom_piece_path(const char* output, int32_t index, char* out, size_t capacity);

// The inverse of rom_piece_path: the OUTPUT and index whose piece name is piece
// ("a/b.007.dmc" gives "a/b.dmc" and 7). False for a name that is no piece's, or
// when OUTPUT does not fit in capacity bytes.
bool rom_piece_owner(const char* piece, char* out, size_t capacity, int32_t* index);

// A bank set's image of bank (0..255) beside its include OUTPUT: the extension
// replaced by ".bankN.bin" ("a/b.s" and 2 give "a/b.bank2.bin"). False when the
// result does not fit in capacity bytes.
bool bank_image_path(const char* output, int32_t bank, char* out, size_t capacity);
