#include "export/loop_tail.h"

#include "engine/encoder.h"

int32_t loop_low_rail(int32_t start_level) { return start_level & 1; }
int32_t loop_high_rail(int32_t start_level) { return 126 + (start_level & 1); }

namespace {

int32_t distance(int32_t a, int32_t b) { return (a > b ? a - b : b - a) / 2; }

// True when a tail that ends on start_level needs one held bit: the stream's bit
// count is even, the source part and the walk together make an odd number of moves.
bool needs_hold(int32_t level, int32_t start_level, int32_t source_bits) {
  return ((source_bits + distance(level, start_level)) & 1) != 0;
}

// The rail of the shorter whole walk level -> rail -> start level: the rail
// nearest the level can be the far one from the start level.
int32_t nearest_rail(int32_t level, int32_t start_level) {
  const int32_t low = loop_low_rail(start_level), high = loop_high_rail(start_level);
  const int32_t via_low = distance(level, low) + distance(low, start_level);
  const int32_t via_high = distance(level, high) + distance(high, start_level);
  return via_low <= via_high ? low : high;
}

}  // namespace

int32_t loop_tail_min_bits(int32_t level, int32_t start_level, int32_t source_bits) {
  if (!needs_hold(level, start_level, source_bits)) return distance(level, start_level);
  const int32_t rail = nearest_rail(level, start_level);
  return distance(level, rail) + 1 + distance(rail, start_level);
}

int64_t loop_stream_bytes(int32_t level, int32_t start_level, int32_t source_bits) {
  const int64_t needed = int64_t{source_bits} + loop_tail_min_bits(level, start_level, source_bits);
  const int64_t bytes = (needed + 7) / 8;
  return bytes <= 1 ? 1 : (bytes - 1 + 15) / 16 * 16 + 1;
}

LoopTail loop_tail_start(int32_t level, int32_t start_level, int32_t tail_bits) {
  LoopTail tail{start_level, level, -1};
  // The parity of the bits left decides, as in needs_hold.
  if (((tail_bits + distance(level, start_level)) & 1) != 0) tail.rail = nearest_rail(level, start_level);
  return tail;
}

int32_t loop_tail_next(LoopTail* tail) {
  int32_t bit;
  if (tail->rail >= 0) {
    if (tail->level == tail->rail) {
      bit = tail->rail == loop_low_rail(tail->start_level) ? 0 : 1;  // the held step
      tail->rail = -1;
    } else {
      bit = tail->level < tail->rail ? 1 : 0;
    }
  } else if (tail->level != tail->start_level) {
    bit = tail->level < tail->start_level ? 1 : 0;
  } else {
    // Hover: the bits to spare come in pairs, away and back. Never into the bottom
    // rail, where a 0 is held: a held bit flips the parity of the moves left, and
    // the tail holds only where the parity needs it (once at a rail, or never), so
    // that loop_tail_min_bits counts every held bit the tail makes.
    bit = tail->start_level < 2 ? 1 : 0;
  }
  tail->level = dac_step(tail->level, bit);
  return bit;
}

LoopStream loop_stream_start(int32_t source_bits, int64_t stream_bytes, int32_t start_level, bool bit_reverse) {
  LoopStream stream{};
  stream.source_bits = source_bits;
  stream.stream_bits = 8 * stream_bytes;
  stream.start_level = start_level;
  stream.bit_reverse = bit_reverse;
  stream.level = start_level;
  return stream;
}

void loop_stream_rewrite(LoopStream* stream, uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    uint32_t played = stream->bit_reverse ? reverse_bits(bytes[i]) : bytes[i];
    for (int32_t e = 0; e < 8; ++e) {
      if (stream->bits_done < stream->source_bits) {
        stream->level = dac_step(stream->level, static_cast<int32_t>((played >> e) & 1u));
      } else {
        if (stream->bits_done == stream->source_bits)
          stream->tail = loop_tail_start(stream->level, stream->start_level,
                                         static_cast<int32_t>(stream->stream_bits - stream->source_bits));
        const uint32_t bit = static_cast<uint32_t>(loop_tail_next(&stream->tail));
        played = (played & ~(1u << e)) | (bit << e);
      }
      ++stream->bits_done;
    }
    bytes[i] = stream->bit_reverse ? reverse_bits(static_cast<uint8_t>(played)) : static_cast<uint8_t>(played);
  }
}
