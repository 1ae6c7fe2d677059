#pragma once
// The end of a stream that loops on the console's loop flag: after the source's
// bits, fill bits walk the counter back to the level the stream started from, so
// that the next pass starts where the first one did and the seam is silent. The
// stream is 16n + 1 bytes, a length the sample length register can play.
//
// Every bit moves the counter by 2 except one that the counter's range holds
// back (a 1 at the top, a 0 at the bottom). A stream of 16n + 1 bytes has an even
// number of bits, so without such held bits it always ends on the start level's
// side of the walk; when the source's part held an odd number of them, the walk
// back goes by the end of the range that makes the shorter walk and is held there once.
#include <cstdint>

// The counter's ends for a start level: the low end takes a held 0, the high end
// a held 1. Levels keep the start level's parity.
int32_t loop_low_rail(int32_t start_level);
int32_t loop_high_rail(int32_t start_level);

// The fewest fill bits that bring the counter from level to start_level with
// the parity that a tail after source_bits bits needs (the stream's bits are a
// multiple of 8).
int32_t loop_tail_min_bits(int32_t level, int32_t start_level, int32_t source_bits);
// The bytes of a looping stream of source_bits bits whose counter stands at level
// after them: the shortest 16n + 1 bytes that hold the bits and the tail.
int64_t loop_stream_bytes(int32_t level, int32_t start_level, int32_t source_bits);

// Makes the tail's bits one at a time.
struct LoopTail {
  int32_t start_level;
  int32_t level;  // the counter now
  int32_t rail;   // the end to be held at first; -1 when none or done
};
// Starts a tail at level that has tail_bits bits to reach start_level in.
LoopTail loop_tail_start(int32_t level, int32_t start_level, int32_t tail_bits);
// The next fill bit (0 or 1); the counter follows it.
int32_t loop_tail_next(LoopTail* tail);

// Rewrites a stream's bytes as they go out: the first source_bits bits stay, the
// rest become the tail. The counter is followed from start_level through the
// source's bits, so the tail starts from where they leave it.
struct LoopStream {
  int32_t source_bits;
  int64_t stream_bits;  // 8 x the stream's bytes
  int32_t start_level;
  bool bit_reverse;  // the bytes are stored mirrored
  int64_t bits_done;
  int32_t level;
  LoopTail tail;
};
LoopStream loop_stream_start(int32_t source_bits, int64_t stream_bytes, int32_t start_level, bool bit_reverse);
void loop_stream_rewrite(LoopStream* stream, uint8_t* bytes, int32_t count);
