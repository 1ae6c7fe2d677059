/*
 * Writes an encoded stream as raw DMC bytes, or the model's rendering as a WAV file, in chunks.
 * Each loop reports progress, which also tells it of a cancel, then has the next chunk made,
 * checks for a failed read and writes the chunk. The byte loop takes its data through a
 * DmcByteSource, so write_dmc_stream just plugs in the encoder and another producer can use the
 * same loop. The forms without counters pass the global ones.
 */
#include "export/output_writers.h"

#include <algorithm>
#include <bit>

#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/file_write.h"
#include "export/wav_parallel.h"
#include "source/source_file.h"
#include "source/source_read_ahead.h"
#include "source/wav_format.h"

// The samples go to the file straight from memory as 16-bit little-endian.
static_assert(std::endian::native == std::endian::little, "the .wav writer stores samples as they lie in memory");

namespace {

void greedy_fill(void* context, uint8_t* out, int32_t count) {
  encode_bytes(static_cast<RenderState*>(context), out, count);  // the same bytes as count calls of encode_byte
}

}  // namespace

const char* write_dmc_bytes(BufferedFile* file, const DmcByteSource& bytes, int64_t count, int64_t done_before,
                            int64_t progress_total, ConversionCounters* counters) {
  // Read-ahead lasts as long as this scope, so the early returns end it too.
  SourceReadAheadScope ahead(bytes.source);
  uint8_t chunk[kDmcChunkBytes];
  int64_t done = 0;
  while (done < count) {
    if (!report_progress(counters, static_cast<double>(done_before + done) / static_cast<double>(progress_total)))
      return kTextCancelled;
    int32_t length = static_cast<int32_t>(std::min<int64_t>(count - done, kDmcChunkBytes));
    bytes.fill(bytes.context, chunk, length);
    // A failed read shows after the fill, so it is tested before the chunk goes to the file.
    if (bytes.source->failed) return kTextSourceReadFailed;
    if (!file_write(file, chunk, static_cast<uint32_t>(length))) return kTextCannotWrite;
    done += length;
  }
  return nullptr;
}

const char* write_dmc_stream(BufferedFile* file, RenderState* state, ConversionCounters* counters) {
  // Rounds up to whole bytes: 20 bits make 3. Widening first keeps the + 7 from overflowing.
  int64_t n = (int64_t{state->total_bits} + 7) / 8;
  if (n <= 0) return nullptr;
  return write_dmc_bytes(file, DmcByteSource{greedy_fill, state, state->source}, n, 0, n, counters);
}

const char* write_dmc_stream(BufferedFile* file, RenderState* state) {
  return write_dmc_stream(file, state, &g_conversion_counters);
}

const char* write_wav_stream(BufferedFile* file, RenderState* state, ConversionCounters* counters) {
  uint32_t data_bytes = 2u * static_cast<uint32_t>(state->total_out);  // total_out <= 10^9
  file_write(file, "RIFF", 4);
  // The size counts what follows this field: 36 more header bytes and the data, the 44-byte header
  // less its first 8.
  file_put_u32le(file, data_bytes + 36);
  file_write(file, "WAVEfmt ", 8);
  file_put_u32le(file, 16);  // format chunk size
  file_put_u16le(file, kWavFormatPcm);
  file_put_u16le(file, 1);      // one channel
  file_put_u32le(file, 44100);  // frames per second
  file_put_u32le(file, 88200);  // bytes per second
  file_put_u16le(file, 2);      // block alignment
  file_put_u16le(file, 16);     // bits per sample
  file_write(file, "data", 4);
  file_put_u32le(file, data_bytes);

  int64_t n = state->total_out;
  // An empty rendering leaves a header with no samples.
  if (n <= 0) return nullptr;
  SourceReadAheadScope ahead(state->source);
  // Long renderings in parallel segments where the machine has the cores.
  const int32_t threads = model_threads();
  if (threads > 1 && n > 2 * kModelSegmentSamples) return write_wav_samples_parallel(file, state, threads, counters);
  int16_t chunk[kWavChunkSamples];
  int64_t done = 0;
  while (done < n) {
    if (!report_progress(counters, static_cast<double>(done) / static_cast<double>(n))) return kTextCancelled;
    int32_t length = static_cast<int32_t>(std::min<int64_t>(n - done, kWavChunkSamples));
    int32_t got = render_samples(state, chunk, length);
    if (got <= 0) return kTextSourceReadFailed;
    if (!file_write(file, chunk, 2u * static_cast<uint32_t>(got))) return kTextCannotWrite;
    // render_samples may give fewer samples than asked, so the position moves by what it gave.
    done += got;
  }
  return nullptr;
}

const char* write_wav_stream(BufferedFile* file, RenderState* state) {
  return write_wav_stream(file, state, &g_conversion_counters);
}
