#pragma once
// Builds WAV file bytes in memory for fixtures: any format fields, any chunks in
// any order, odd sizes with or without the pad byte, declared sizes that lie.
//
//   WavFormat f;  f.channels = 2;                        // 44100 Hz 16-bit stereo PCM
//   auto bytes = wav_simple(f, wav_pcm16({1, -1, 2, -2}));
//   auto odd = wav_file({wav_chunk("fmt ", wav_fmt_bytes(f)),
//                        wav_chunk("LIST", std::vector<uint8_t>(25), false),  // no pad byte
//                        wav_chunk("data", wav_pcm16({1, 2}))});
#include <cstdint>
#include <string>
#include <vector>

struct WavFormat {
  uint16_t format_tag = 1;
  uint16_t channels = 1;
  uint32_t sample_rate = 44100;
  uint16_t bits = 16;
  int32_t block_align = -1;       // -1: channels * bits / 8
  int64_t bytes_per_second = -1;  // -1: sample_rate * block align
};

struct WavChunk {
  std::string id;  // 4 characters, written as given
  std::vector<uint8_t> data;
  bool pad = true;             // an odd-sized chunk is followed by a zero byte
  int64_t declared_size = -1;  // -1: data.size(); else the size field written
};

// The 16 bytes of a plain "fmt " chunk.
std::vector<uint8_t> wav_fmt_bytes(const WavFormat& format);
// The 16 bytes, then an extra size field of extra.size() and the extra bytes.
std::vector<uint8_t> wav_fmt_bytes_extra(const WavFormat& format, const std::vector<uint8_t>& extra);
// A 40-byte WAVE_FORMAT_EXTENSIBLE description (tag 0xFFFE, extra size 22) with the
// KSDATAFORMAT GUID tail; format.format_tag is ignored.
std::vector<uint8_t> wav_fmt_extensible(const WavFormat& format, uint16_t valid_bits, uint32_t sub_format,
                                        uint32_t channel_mask = 0);

WavChunk wav_chunk(const std::string& id, const std::vector<uint8_t>& data, bool pad = true,
                   int64_t declared_size = -1);
// "RIFF", length, "WAVE", the chunks. riff_length -1: the true length.
std::vector<uint8_t> wav_file(const std::vector<WavChunk>& chunks, int64_t riff_length = -1);
// The canonical layout: "fmt " of 16 bytes, then "data".
std::vector<uint8_t> wav_simple(const WavFormat& format, const std::vector<uint8_t>& data);

// Sample bytes, little-endian.
std::vector<uint8_t> wav_pcm16(const std::vector<int16_t>& samples);
std::vector<uint8_t> wav_pcm24(const std::vector<int32_t>& samples);  // low 24 bits of each
std::vector<uint8_t> wav_pcm32(const std::vector<int32_t>& samples);
std::vector<uint8_t> wav_float32(const std::vector<float>& samples);

void wav_put16(std::vector<uint8_t>* out, uint32_t value);
void wav_put32(std::vector<uint8_t>* out, uint32_t value);
