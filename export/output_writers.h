#pragma once
// The .dmc writer stores the encoder's bytes as they are; the .wav writer stores the
// model rendering as 16-bit mono PCM at 44100 Hz. Both work in chunks, reporting
// progress and checking for a cancel before each one, and return none on success
// or a result text of export/conversion.h.
#include <cstdint>

#include "source/buffered_file.h"

struct ConversionCounters;
struct RenderState;
struct SourceFile;

constexpr int32_t kDmcChunkBytes = 4096;
constexpr int32_t kWavChunkSamples = 4096;
constexpr uint32_t kWavHeaderBytes = 44;

// Each writer reports to counters before every chunk; the forms without them
// report to g_conversion_counters.
const char* write_dmc_stream(BufferedFile* file, RenderState* state, ConversionCounters* counters);
const char* write_dmc_stream(BufferedFile* file, RenderState* state);

// Where the .dmc writer takes its bytes: fill(context, out, count) stores the
// next count; source is checked for a failed read after every chunk, and read
// ahead while the bytes are written.
struct DmcByteSource {
  void (*fill)(void* context, uint8_t* out, int32_t count);
  void* context;
  SourceFile* source;
};
// count bytes in chunks, reporting (done_before + done) / progress_total before each.
const char* write_dmc_bytes(BufferedFile* file, const DmcByteSource& bytes, int64_t count, int64_t done_before,
                            int64_t progress_total, ConversionCounters* counters);
const char* write_wav_stream(BufferedFile* file, RenderState* state, ConversionCounters* counters);
const char* write_wav_stream(BufferedFile* file, RenderState* state);
