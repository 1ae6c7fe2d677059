#pragma once
// A look-ahead DPCM encoder: a Viterbi search over the 64 counter levels that
// picks the bit sequence whose levels, by the counter rule of dac_step, sound
// closest to the targets: summed squared error of each level's value on the
// console's DAC curve (see trellis_encoder.cpp). It reads the same
// targets as encode_byte, makes the same number of decisions and fills the last
// byte by the same rule, from the level its path ends at.
//
// Decisions are final after a fixed delay, so memory stays bounded whatever the
// length. Among paths of equal error it keeps the one that, where the two first
// differ, takes the bit the greedy encoder would take from the level they share.
// Integer arithmetic only: every machine gives the same bits.
#include <cstdint>

#include "engine/render_state.h"

// State s is level 2s + parity: the even levels 0..126 from an even start, the
// odd ones 1..127 from an odd start.
constexpr int32_t kTrellisStates = 64;
constexpr int32_t kTrellisHistory = 8192;  // steps of decisions kept; a power of two
constexpr int32_t kTrellisMaxDelay = (kTrellisHistory - 2) / 2;
// Decided bits wait for this many later targets. At 1024 the output of the test
// signals no longer changes with longer delays (tests/bench/engine/trellis).
constexpr int32_t kTrellisDefaultDelay = 1024;

// How a step is computed: the fastest way the processor has (AVX2 where it is
// there), or plain scalar code. Both give the same bits.
enum class TrellisKernel : int32_t { Best, Portable };

struct TrellisSearch {
  int32_t delay;  // steps between a target and the decision on its bit
  // Searches up to count targets, stopping where bits are due to be decided;
  // returns how many it searched.
  int32_t (*run_steps)(TrellisSearch* search, const int32_t* targets, int32_t count);
  int32_t parity;  // 0 or 1: the levels the start level allows
  // A step's cost at state s against target v is cost_base[s] - cost_slope[s] v.
  alignas(32) int64_t cost_base[kTrellisStates];
  alignas(32) int64_t cost_slope[kTrellisStates];
  // Path metrics, state s at index s + 1, the ends repeated at 0 and 65 so that
  // both predecessors of every state are at s and s + 2. In units of 2^10 squared
  // conditioned units, without the targets' own squares, relative to the best.
  int64_t metrics[2][kTrellisStates + 2];
  // Heard searches only (trellis_search_hear): each survivor's DC estimate of its
  // error, padded as the metrics, in 2^-8 of 2^9 conditioned units; and the
  // high-pass's coefficient per bit, Q24. 0 for the plain search.
  int64_t dc[2][kTrellisStates + 2];
  // What state s sounds during a bit that reaches it from the level below
  // (rise) or above (fall), the low-pass still on its way: in 2^9 conditioned units.
  alignas(32) int64_t heard_rise[kTrellisStates];
  alignas(32) int64_t heard_fall[kTrellisStates];
  int32_t dc_coef;
  int32_t pending;  // Q4: the square root of what a unit of DC estimate still costs, 2^23 / dc_coef bits
  TrellisKernel kernel;
  const int32_t* fades;                 // during a push: its fades, or none
  int32_t last_fade;                    // the fade of the last step searched
  int32_t current;                      // which of the two holds the metrics after the last step
  uint64_t decisions[kTrellisHistory];  // bit s of step i: state s came from the level above
  int32_t targets[kTrellisHistory];
  int64_t steps;          // targets searched
  int64_t decided;        // steps whose bits are final
  int32_t decided_state;  // the state after the last final bit (the centre before any)
  // Final bits not taken yet, one per byte, in played order, from bit_head on.
  uint8_t bits[4 * kTrellisMaxDelay + 16];
  int32_t bit_head, bit_count;
  uint64_t ties;  // equal-metric choices met, for the tests and benchmarks
};

// Starts a search at start_level (0..127, clamped). delay is clamped to 1..kTrellisMaxDelay.
void trellis_search_start(TrellisSearch* search, int32_t delay = kTrellisDefaultDelay,
                          TrellisKernel kernel = TrellisKernel::Best, int32_t start_level = 64);
// The output's filters as a heard search sees them, per bit.
struct HeardFilters {
  int32_t dc_coef;  // the DC high-pass's one-pole coefficient per bit, Q24, 2^12..2^24
  int32_t lag;      // Q16: the part of a step the low-pass has not followed yet, on average over a bit
};
// For a render state: its filter coefficients per sub-sample and the sub-samples
// a bit of the decode rate lasts.
HeardFilters heard_filters(const RenderState& state);
// Makes a search just started a heard one: the cost of a step is the squared
// error of the level the output sounds, after its DC high-pass. See
// trellis_encoder.cpp.
void trellis_search_hear(TrellisSearch* search, HeardFilters filters);
// Searches count more targets (conditioned units, one per bit). Bits become
// final delay at a time; at most 2 * delay + 7 may wait untaken before a push.
// A heard search may take a fade per target (0..256, none: all 0): the share
// of what its path's DC estimate still costs that the metric holds after it.
void trellis_search_push(TrellisSearch* search, const int32_t* targets, int32_t count, const int32_t* fades = nullptr);
// No more targets: every searched bit becomes final. With an end level (0..127)
// the path is the best one ending within one step (two levels) of it, or at the
// nearest level the path can still reach when none is; with -1 the best path.
void trellis_search_finish(TrellisSearch* search, int32_t end_level = -1);
// Takes up to max final bits (0 or 1 each) in played order; returns how many.
int32_t trellis_search_take(TrellisSearch* search, uint8_t* out, int32_t max);
// The level (0..127) after the last final bit.
int32_t trellis_search_level(const TrellisSearch* search);

// The search on a render state: the targets are conditioned_at at each bit's
// position, total_bits of them, read through the state's conditioning as
// encode_byte reads them, from the state's start level; the fill walks to its
// fill_level. The state's encoder fields are not used: a state is encoded by
// encode_byte or by one TrellisEncoder, not both.
struct TrellisEncoder {
  TrellisSearch search;
  RenderState* state;
  uint64_t position;  // Q30 read position of the next target
  int32_t read_bits;  // targets read so far
  int32_t level;      // the counter after the fill handed out so far; -1 before any
  int32_t end_level;  // -1 (trellis_encoder_start), or the level the path ends within one step of
  bool heard;         // the heard search; its path ends within one step of the fill level without an end level
  int64_t bytes_out;
};

void trellis_encoder_start(TrellisEncoder* encoder, RenderState* state, int32_t delay = kTrellisDefaultDelay,
                           TrellisKernel kernel = TrellisKernel::Best);
// The heard encoder: the same on a heard search (trellis_search_hear). It lets
// the counter's mean drift from the centre toward the lower levels, where the
// DAC's steps are taller and the output slews faster, because the output's
// high-pass removes the offset; its path ends within one step of the fill level.
void heard_encoder_start(TrellisEncoder* encoder, RenderState* state, int32_t delay = kTrellisDefaultDelay,
                         TrellisKernel kernel = TrellisKernel::Best);
// The next stored byte, as encode_byte gives it: first decision in bit 0 (mirrored
// with bit_reverse), fill decisions once the source's bits are used up.
uint8_t trellis_encode_byte(TrellisEncoder* encoder);
void trellis_encode_bytes(TrellisEncoder* encoder, uint8_t* out, int32_t count);
// For the output model's byte hook (RenderState::next_byte): context is a TrellisEncoder.
uint8_t trellis_next_byte(void* context);
