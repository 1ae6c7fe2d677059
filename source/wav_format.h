#pragma once
// The WAVE vocabulary shared by the parser, the decoders and the command line: the
// format tags this program knows and the little-endian field readers.
#include <cstdint>

constexpr uint16_t kWavFormatPcm = 1;
constexpr uint16_t kWavFormatMsAdpcm = 2;
constexpr uint16_t kWavFormatFloat = 3;
constexpr uint16_t kWavFormatImaAdpcm = 17;
constexpr uint16_t kWavFormatExtensible = 0xFFFE;

inline uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline int16_t read_le16_signed(const uint8_t* p) { return static_cast<int16_t>(read_le16(p)); }

inline uint32_t read_le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16); }

inline uint32_t read_le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
