#pragma once
// The codec that turns one whole ADPCM block into 16-bit PCM: the platform's audio
// compression manager on Windows (adpcm_codec_win32.cpp), the built-in decoder
// elsewhere (adpcm_codec_posix.cpp). A table, so that tests can put in a codec that
// fails on request, or the built-in decoder on Windows.
#include <cstdint>

#include "source/source_file.h"

// Plain 16-bit PCM, the stream's output.
struct AdpcmPcmTarget {
  uint16_t format_tag;  // kWavFormatPcm
  uint16_t channels;
  uint32_t sample_rate;
  uint32_t bytes_per_second;
  uint16_t block_align;
  uint16_t bits_per_sample;  // 16
  uint16_t extra_size;       // 0
};

struct AdpcmCodecOps {
  // A stream from the ADPCM description (WAVEFORMATEX and its extra bytes) to the
  // target; null when no codec takes it.
  AcmStream (*open)(const uint8_t* description, const AdpcmPcmTarget* target);
  // Output bytes that source_bytes of input convert to; false when not known.
  bool (*output_size)(AcmStream stream, uint32_t source_bytes, uint32_t* output_bytes);
  // Converts whole blocks as a stream of their own (no state kept between calls);
  // false when one of the codec's calls failed.
  bool (*convert)(AcmStream stream, const uint8_t* source, uint32_t source_bytes, uint8_t* output,
                  uint32_t output_capacity, uint32_t* source_used, uint32_t* output_used);
  void (*close)(AcmStream stream);
};

const AdpcmCodecOps* adpcm_codec_ops();              // the one in force
void adpcm_codec_ops_set(const AdpcmCodecOps* ops);  // nullptr restores the platform's
const AdpcmCodecOps* adpcm_codec_ops_native();
