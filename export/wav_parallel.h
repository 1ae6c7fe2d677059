#pragma once
// The .wav writer's samples rendered by the output model in parallel segments,
// byte-identical to rendering them in one pass: every segment but the first
// starts from a guessed filter state after a warm-up, and one whose guess turns
// out wrong is rendered again from the true state before it is written.
#include <cstdint>

#include "source/buffered_file.h"

struct ConversionCounters;
struct RenderState;

constexpr int32_t kModelSegmentSamples = 131072;  // 256 KiB of output: one write
constexpr int32_t kModelWarmupSamples = 24576;    // 98304 sub-samples before a guessed segment
constexpr int32_t kMaxModelThreads = 6;           // seven segment buffers keep the job within 5 MiB

// Threads for the model: the machine's cores up to kMaxModelThreads, or what
// model_threads_set asked for (0 = the machine's).
int32_t model_threads();
void model_threads_set(int32_t threads);

// Segments whose guess was wrong and that were rendered again, since the process started.
int64_t model_segments_rerendered();

// The samples of a state that render_setup made and that has rendered nothing,
// after the header: the encoder's bytes on the calling thread, the segments on
// `threads` others, each but the first started warmup samples early, a slot
// more than threads in flight, written in order by a thread of their own as
// each is done and checked; progress and cancel on counters before every
// segment's write.
const char* write_wav_samples_parallel(BufferedFile* file, RenderState* state, int32_t threads,
                                       ConversionCounters* counters, int32_t warmup = kModelWarmupSamples);
