/*
 * Builds WAV files in memory from the inside out: little-endian numbers make up a format block,
 * blocks become chunks, and wav_file joins chunks under a RIFF header. The sample packers turn
 * numbers into the bytes of a data chunk. Sizes given as negative are worked out from the
 * contents, while others are written as given, so a test can make headers that contradict their
 * data.
 */
#include "tests/support/wav_builder.h"

#include <cstring>

// Low byte first; bits above 16 are dropped. 0x1234 becomes 34 12.
void wav_put16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void wav_put32(std::vector<uint8_t>* out, uint32_t value) {
  wav_put16(out, value & 0xFFFF);
  wav_put16(out, value >> 16);
}

std::vector<uint8_t> wav_fmt_bytes(const WavFormat& format) {
  // Two channels of 16 bits give 4. The division rounds down, so one channel of 12 bits gives 1.
  uint32_t block_align =
      format.block_align >= 0 ? static_cast<uint32_t>(format.block_align) : format.channels * format.bits / 8u;
  // Follows block_align even when that was forced: 44100 times 4 is 176400.
  uint32_t bytes_per_second =
      format.bytes_per_second >= 0 ? static_cast<uint32_t>(format.bytes_per_second) : format.sample_rate * block_align;
  std::vector<uint8_t> out;
  wav_put16(&out, format.format_tag);
  wav_put16(&out, format.channels);
  wav_put32(&out, format.sample_rate);
  wav_put32(&out, bytes_per_second);
  wav_put16(&out, block_align);
  wav_put16(&out, format.bits);
  return out;
}

std::vector<uint8_t> wav_fmt_bytes_extra(const WavFormat& format, const std::vector<uint8_t>& extra) {
  std::vector<uint8_t> out = wav_fmt_bytes(format);
  // The length goes ahead of the extra bytes and does not count its own two.
  wav_put16(&out, static_cast<uint32_t>(extra.size()));
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::vector<uint8_t> wav_fmt_extensible(const WavFormat& format, uint16_t valid_bits, uint32_t sub_format,
                                        uint32_t channel_mask) {
  WavFormat f = format;
  // Replaces whatever tag the caller's format had; the copy keeps that format unchanged.
  f.format_tag = 0xFFFE;
  std::vector<uint8_t> extra;
  wav_put16(&extra, valid_bits);
  wav_put32(&extra, channel_mask);
  wav_put32(&extra, sub_format);
  static const uint8_t kTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  // The 12 fixed bytes complete the 16-byte field that sub_format starts. extra is then 22 bytes
  // and the whole block 40.
  extra.insert(extra.end(), kTail, kTail + 12);
  return wav_fmt_bytes_extra(f, extra);
}

WavChunk wav_chunk(const std::string& id, const std::vector<uint8_t>& data, bool pad, int64_t declared_size) {
  return WavChunk{id, data, pad, declared_size};
}

std::vector<uint8_t> wav_file(const std::vector<WavChunk>& chunks, int64_t riff_length) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const WavChunk& c : chunks) {
    std::string id = c.id;
    // Pads or cuts the id to exactly four characters, so "fmt" becomes "fmt ".
    id.resize(4, ' ');
    out.insert(out.end(), id.begin(), id.end());
    wav_put32(&out,
              c.declared_size >= 0 ? static_cast<uint32_t>(c.declared_size) : static_cast<uint32_t>(c.data.size()));
    out.insert(out.end(), c.data.begin(), c.data.end());
    // Goes by the real size, not the declared one, and the pad byte is left out of the chunk's
    // length.
    if ((c.data.size() & 1) && c.pad) out.push_back(0);
  }
  // The RIFF id and the length field do not count themselves. A 16-byte format block and 4 data
  // bytes make a file of 48, so 40 is written.
  uint32_t length = riff_length >= 0 ? static_cast<uint32_t>(riff_length) : static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  return out;
}

std::vector<uint8_t> wav_simple(const WavFormat& format, const std::vector<uint8_t>& data) {
  return wav_file({wav_chunk("fmt ", wav_fmt_bytes(format)), wav_chunk("data", data)});
}

std::vector<uint8_t> wav_pcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  // The cast keeps the two's complement bits: -2 becomes FE FF.
  for (int16_t s : samples) wav_put16(&out, static_cast<uint16_t>(s));
  return out;
}

std::vector<uint8_t> wav_pcm24(const std::vector<int32_t>& samples) {
  std::vector<uint8_t> out;
  for (int32_t s : samples) {
    // Only the low three bytes are kept, so samples must fit in 24 bits; -1 becomes FF FF FF.
    uint32_t u = static_cast<uint32_t>(s);
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u >> 16));
  }
  return out;
}

std::vector<uint8_t> wav_pcm32(const std::vector<int32_t>& samples) {
  std::vector<uint8_t> out;
  for (int32_t s : samples) wav_put32(&out, static_cast<uint32_t>(s));
  return out;
}

std::vector<uint8_t> wav_float32(const std::vector<float>& samples) {
  std::vector<uint8_t> out;
  for (float f : samples) {
    uint32_t u;
    // Copies the bits without converting the value: 1.0 is 0x3F800000 and comes out as 00 00 80
    // 3F.
    std::memcpy(&u, &f, 4);
    wav_put32(&out, u);
  }
  return out;
}
