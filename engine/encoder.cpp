#include "engine/encoder.h"

#include <algorithm>
#include <array>

#include "engine/conditioning.h"

// The fast paths below give exactly the bytes and the state of the algorithm
// one decision at a time (encode_edge_byte), which the tests check them against.

namespace {

// What a frame's conditioning needs, fixed for the pass.
enum class FrameWork {
  kCopy,  // flat equaliser, gain exactly 1.0: the mixed value as it is
  kGain,  // flat equaliser, another gain
  kFull,  // equaliser on, or a gain above 1.0 that may clip
};

template <int32_t kChannels, FrameWork kWork>
inline int32_t frame_value(SourceFile* source, const ConditionSettings& settings, int32_t* lp300, int32_t* lp3000,
                           int32_t n) {
  const int32_t x = span_frame(settings, source, kChannels, n);
  // Without the equaliser a gain of at most 1.0 cannot reach the clip, and a
  // gain of exactly 1.0 changes nothing, so both steps may be skipped.
  if constexpr (kWork == FrameWork::kCopy) return x;
  return condition_value(settings, lp300, lp3000, x);
}

// Locals for a run of decisions: the state copied so that the compiler keeps it
// in registers across the calls into the source cache. The counter is held as
// its threshold, (level - 64) x 2^17, the value it is compared with.
struct ByteCursor {
  uint64_t position;
  int32_t threshold;
  uint32_t byte;
};

constexpr int32_t kCounterUnit = 1 << 17;  // one counter step in conditioned units

inline int32_t threshold_of(int32_t level) { return (level - 64) * kCounterUnit; }
inline int32_t level_of(int32_t threshold) { return threshold / kCounterUnit + 64; }

// One decision from the values of frame j (va) and j + 1 (vb).
inline void decide(ByteCursor* c, uint64_t step, int32_t va, int32_t vb) {
  const uint32_t g = static_cast<uint32_t>(c->position >> 14) & 0xFFFFu;
  const int32_t v = va + mul_q16_fast(g, vb - va);
  // dac_step on the threshold. Both successors are ready before the
  // comparison, so the counter's chain is a compare and a select: the decisions
  // are as good as random, and a branch on them would mispredict half the time.
  int32_t up = c->threshold + 2 * kCounterUnit;
  if (c->threshold > threshold_of(125)) up = c->threshold;
  int32_t down = c->threshold - 2 * kCounterUnit;
  if (c->threshold < threshold_of(2)) down = c->threshold;
  const bool one = v >= c->threshold;  // equality gives 1
  c->threshold = one ? up : down;
  c->byte = c->byte * 2 + static_cast<uint32_t>(one);  // the first decision ends in bit 7, see stored_byte
  c->position += step;
}

constexpr std::array<uint8_t, 256> make_reverse_table() {
  std::array<uint8_t, 256> table{};
  for (int32_t i = 0; i < 256; ++i) table[i] = reverse_bits(static_cast<uint8_t>(i));
  return table;
}
constexpr std::array<uint8_t, 256> kReversed = make_reverse_table();

// ByteCursor collects the decisions first-in-bit-7, the cheapest order to shift
// in; the played byte has the first decision in bit 0, and the bit-reversed
// byte is the collected one as it is.
inline uint8_t stored_byte(uint32_t collected, bool bit_reverse) {
  return bit_reverse ? static_cast<uint8_t>(collected) : kReversed[collected & 0xFFu];
}

inline void finish_bytes(RenderState* state, const ByteCursor& c, int32_t count) {
  state->position = c.position;
  state->enc_level = level_of(c.threshold);
  state->enc_bits += 8 * count;
}

// Frames that one run may condition ahead of its decisions.
constexpr int32_t kSpanFrames = 1024;

// Bytes whose frames all fit one run of kSpanFrames: conditions the frames
// first, in order, then makes the decisions without touching the source in
// between. end_frame is the frame after the last successor the decisions read.
template <int32_t kChannels, FrameWork kWork>
void encode_span_bytes(RenderState* state, uint8_t* out, int32_t count, int32_t end_frame) {
  SourceFile* const source = state->source;
  const ConditionSettings settings = condition_settings(state);
  const int32_t ring_count = state->ring_count;
  const int32_t base = ring_count - 4;  // frame of values[0]
  int32_t values[4 + kSpanFrames];
  const int32_t first_slot = ring_count & 3;  // the slot of frame base
  values[0] = state->ring[first_slot];
  values[1] = state->ring[(first_slot + 1) & 3];
  values[2] = state->ring[(first_slot + 2) & 3];
  values[3] = state->ring[(first_slot + 3) & 3];
  if (end_frame > ring_count) {
    int32_t lp300 = state->lp300;
    int32_t lp3000 = state->lp3000;
    for (int32_t n = ring_count; n < end_frame; ++n)
      values[n - base] = frame_value<kChannels, kWork>(source, settings, &lp300, &lp3000, n);
    state->lp300 = lp300;
    state->lp3000 = lp3000;
    const int32_t* last_four = values + (end_frame - 4 - base);
    const int32_t slot = end_frame & 3;  // the slot of frame end_frame - 4
    state->ring[slot] = last_four[0];
    state->ring[(slot + 1) & 3] = last_four[1];
    state->ring[(slot + 2) & 3] = last_four[2];
    state->ring[(slot + 3) & 3] = last_four[3];
    state->ring_count = end_frame;
  }
  const uint64_t step = state->step;
  const bool bit_reverse = state->params.bit_reverse;
  ByteCursor c{state->position, threshold_of(state->enc_level), 0};
  for (int32_t b = 0; b < count; ++b) {
    c.byte = 0;
    for (int32_t i = 0; i < 8; ++i) {
      const int32_t at = static_cast<int32_t>(static_cast<int64_t>(c.position >> 30) - base);
      decide(&c, step, values[at], values[at + 1]);
    }
    out[b] = stored_byte(c.byte, bit_reverse);
  }
  finish_bytes(state, c, count);
}

// A byte whose steps are too wide for a run: conditions up to each decision's
// frames, keeping only the ring.
template <int32_t kChannels, FrameWork kWork>
uint8_t encode_long_byte(RenderState* state) {
  SourceFile* const source = state->source;
  const ConditionSettings settings = condition_settings(state);
  const uint64_t step = state->step;
  int32_t ring_count = state->ring_count;
  int32_t lp300 = state->lp300;
  int32_t lp3000 = state->lp3000;
  int32_t ring[4] = {state->ring[0], state->ring[1], state->ring[2], state->ring[3]};
  ByteCursor c{state->position, threshold_of(state->enc_level), 0};
  for (int32_t i = 0; i < 8; ++i) {
    const int64_t j = static_cast<int64_t>(c.position >> 30);
    while (ring_count <= j + 1) {
      ring[ring_count & 3] = frame_value<kChannels, kWork>(source, settings, &lp300, &lp3000, ring_count);
      ++ring_count;
    }
    decide(&c, step, ring[j & 3], ring[(j + 1) & 3]);
  }
  state->ring_count = ring_count;
  state->lp300 = lp300;
  state->lp3000 = lp3000;
  for (int32_t k = 0; k < 4; ++k) state->ring[k] = ring[k];
  finish_bytes(state, c, 1);
  return stored_byte(c.byte, state->params.bit_reverse);
}

template <int32_t kChannels>
void encode_span_bytes_for(RenderState* state, uint8_t* out, int32_t count, int32_t end_frame) {
  if (state->eq_on || state->gain_amp > 65536) {
    encode_span_bytes<kChannels, FrameWork::kFull>(state, out, count, end_frame);
  } else if (state->gain_amp == 65536) {
    encode_span_bytes<kChannels, FrameWork::kCopy>(state, out, count, end_frame);
  } else {
    encode_span_bytes<kChannels, FrameWork::kGain>(state, out, count, end_frame);
  }
}

template <int32_t kChannels>
uint8_t encode_long_byte_for(RenderState* state) {
  if (state->eq_on || state->gain_amp > 65536) return encode_long_byte<kChannels, FrameWork::kFull>(state);
  if (state->gain_amp == 65536) return encode_long_byte<kChannels, FrameWork::kCopy>(state);
  return encode_long_byte<kChannels, FrameWork::kGain>(state);
}

// The next stored byte by a fast path, when its conditions hold: all eight
// decisions from the source, none reading past the last frame, and the first
// frame still in the ring.
bool encode_inner_byte(RenderState* state, uint8_t* out) {
  if (state->enc_bits > state->total_bits - 8) return false;
  const uint64_t position = state->position;
  if (static_cast<int64_t>(position >> 30) < static_cast<int64_t>(state->ring_count) - 4) return false;
  const int64_t end_frame = static_cast<int64_t>((position + 7 * state->step) >> 30) + 2;
  if (end_frame > state->frames) return false;
  const bool stereo = state->source->channels == 2;
  if (end_frame - state->ring_count <= kSpanFrames) {
    if (stereo) {
      encode_span_bytes_for<2>(state, out, 1, static_cast<int32_t>(end_frame));
    } else {
      encode_span_bytes_for<1>(state, out, 1, static_cast<int32_t>(end_frame));
    }
  } else {
    *out = stereo ? encode_long_byte_for<2>(state) : encode_long_byte_for<1>(state);  // steps wider than a run
  }
  return true;
}

// Up to count stored bytes by the fast paths, as many as fit one run; 0 when
// not even the next byte can take a fast path.
int32_t encode_inner_bytes(RenderState* state, uint8_t* out, int32_t count) {
  if (count <= 0 || state->enc_bits > state->total_bits - 8) return 0;
  const uint64_t position = state->position;
  const uint64_t step = state->step;
  if (static_cast<int64_t>(position >> 30) < static_cast<int64_t>(state->ring_count) - 4) return 0;
  // The last decision of k bytes reads up to frame ((position + (8k - 1) step) >> 30) + 1,
  // which must stay below limit_frame.
  const int64_t limit_frame = std::min<int64_t>(state->frames, static_cast<int64_t>(state->ring_count) + kSpanFrames);
  const int64_t room = (limit_frame - 1) * (int64_t{1} << 30) - static_cast<int64_t>(position);
  int64_t fits = room > 0 ? ((room - 1) / static_cast<int64_t>(step) + 1) / 8 : 0;
  fits = std::min(fits, std::min<int64_t>(count, (state->total_bits - state->enc_bits) / 8));
  if (fits == 0) return encode_inner_byte(state, out) ? 1 : 0;
  const int32_t k = static_cast<int32_t>(fits);
  const int32_t end_frame = static_cast<int32_t>(((position + (8 * static_cast<uint64_t>(k) - 1) * step) >> 30) + 2);
  if (state->source->channels == 2) {
    encode_span_bytes_for<2>(state, out, k, end_frame);
  } else {
    encode_span_bytes_for<1>(state, out, k, end_frame);
  }
  return k;
}

// Any byte, one decision at a time: the bits at the source's end and the fill
// after them. Kept out of line so that encode_byte itself stays a small dispatch.
[[gnu::noinline]] uint8_t encode_edge_byte(RenderState* state) {
  uint32_t byte = 0;
  for (int32_t i = 0; i < 8; ++i) {
    int32_t bit;
    if (state->enc_bits < state->total_bits) {
      const int32_t v = conditioned_at(state, state->position);
      bit = v >= (state->enc_level - 64) * kCounterUnit ? 1 : 0;  // equality gives 1
    } else {
      bit = state->enc_level < state->fill_level ? 1 : 0;  // fill: keep the counter at its end level
    }
    byte |= static_cast<uint32_t>(bit) << i;
    state->enc_level = dac_step(state->enc_level, bit);
    // Calls past the end make fill decisions only; stop counting before the count wraps.
    if (state->enc_bits < INT32_MAX) ++state->enc_bits;
    state->position += state->step;
  }
  return static_cast<uint8_t>(byte);
}

}  // namespace

uint8_t encode_byte(RenderState* state) {
  uint8_t byte;
  if (encode_inner_byte(state, &byte)) return byte;
  byte = encode_edge_byte(state);
  return state->params.bit_reverse ? reverse_bits(byte) : byte;
}

void encode_bytes(RenderState* state, uint8_t* out, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const int32_t got = encode_inner_bytes(state, out + done, count - done);
    if (got > 0) {
      done += got;
    } else {
      out[done++] = encode_byte(state);
    }
  }
}
