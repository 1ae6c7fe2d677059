#pragma once
// The .dmc writer stores the encoder's bytes as they are; the .wav writer stores the
// model rendering as 16-bit mono PCM at 44100 Hz. Both work in chunks, reporting
// progress and checking for a cancel before each one, and return none on success
// or a result text of export/conversion.h.
#include <cstdint>

#include "source/buffered_file.h"

struct RenderState;

constexpr int32_t kDmcChunkBytes = 4096;
constexpr int32_t kWavChunkSamples = 4096;
constexpr uint32_t kWavHeaderBytes = 44;

const char* write_dmc_stream(BufferedFile* file, RenderState* state);
const char* write_wav_stream(BufferedFile* file, RenderState* state);
