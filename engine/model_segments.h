#pragma once
// The output model started anywhere in a rendering, for rendering it in
// parallel segments. Its two filters are contracting integer maps: started from
// a guessed state some tens of thousands of sub-samples early, a segment almost
// always reaches the state the whole rendering has there, and the caller checks
// that exactly (the guessed start against the true end of the segment before)
// and renders a segment again from the true state where it did not.
#include <cstdint>
#include <vector>

#include "engine/render_state.h"

constexpr int32_t kModelLevelSpacing = 64;  // bytes between two kept decoder levels

// A stretch of the stream's bytes, with the decoder's counter before every
// kModelLevelSpacing-th of them (by stream index).
struct ModelBytes {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> levels;  // levels[k]: the counter before the byte at index k * spacing
  int64_t first = 0;            // stream index of bytes[0]
  int64_t level_first = 0;      // stream index / spacing of levels[0]
  int32_t next_level = 64;      // the counter after the last byte
};

// The counter after a byte played from bit 0 upward from level.
int32_t byte_end_level(int32_t level, uint8_t byte);

// The byte of the stream that sounds at the advance `units` after the
// rendering's start (a sub-sample, or a sample without the model); -1 before any.
int64_t model_byte_at(const RenderState& state, int64_t units);

// Appends the stream's bytes up to (not including) stream index end, taking them
// from the state's byte source as the model would (encode_byte, or next_byte).
void model_bytes_extend(ModelBytes* bytes, RenderState* encoder, int64_t end);
// to becomes from's bytes from stream index first on, to be extended further.
void model_bytes_tail(ModelBytes* to, const ModelBytes& from, int64_t first);

// Where a segment's state takes its bytes from.
struct ModelByteCursor {
  const ModelBytes* bytes;
  int64_t next;  // stream index
};

// *state becomes the model state of `start` (a state that render_setup made and
// that has rendered nothing) as it would be after rendering `sample` samples,
// with the two filter states set to dc and lp, taking its bytes from cursor.
// cursor's bytes must hold the one sounding at sample - 1 and the kept level
// before it.
void model_seek(RenderState* state, const RenderState& start, int64_t sample, int32_t dc, int32_t lp,
                ModelByteCursor* cursor);

// *state takes the model's part of segment, a seek of it (model_seek) that has
// rendered on: the play clock, the decoder, the output level, the samples done and
// the filters, as if *state had rendered those samples itself.
void model_state_take(RenderState* state, const RenderState& segment);
