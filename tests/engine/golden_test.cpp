// Whole passes against digests from an independent implementation of the engine
// (reference/engine_reference.py, plain Python integers written from the
// algorithm's description): .dmc bytes, plain samples and modelled samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/rate_math.h"
#include "tests/engine/engine_test_source.h"

namespace {

// Integer only, so that every platform builds the same samples. Kept in step
// with golden_signal in reference/engine_reference.py.
std::vector<int16_t> golden_signal(int32_t frames, int32_t channels, uint32_t seed) {
  // Adds a sawtooth, a square wave that flips every 47 values and 12 bits of noise. Before
  // scaling, a value lies between -15000 - 5000 - 2048 = -22048 and 14850 + 5000 + 2047 = 21897.
  // With two channels the index runs over interleaved values, so left and right differ.
  std::vector<int16_t> out;
  uint32_t lcg = seed;
  for (int32_t i = 0; i < frames * channels; ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    int32_t v =
        ((i * 37) % 200 - 100) * 150 + ((i / 47) % 2 ? 5000 : -5000) + static_cast<int32_t>((lcg >> 20) % 4096) - 2048;
    // The seed also sets the loudness: seed 5 keeps the values as they are, while seed 4
    // multiplies them by 5, up to about 110000, so the clamp below cuts many of them and the case
    // covers clipped input.
    v *= static_cast<int32_t>(seed % 5 + 1);
    out.push_back(static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)));
  }
  return out;
}

// 32-bit FNV-1a: xor first, then multiply, with unsigned wraparound. The reference digests depend
// on this order and on both constants.
uint32_t fnv1a(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// Hashes each sample low byte first, whatever the host's byte order, so the digests hold on every
// platform. A sample of -2 (0xFFFE) goes in as FE, FF.
uint32_t fnv1a_samples(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  for (const int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF));
  }
  return fnv1a(bytes.data(), bytes.size());
}

// One row of input settings followed by the expected results. The counts stand beside the digests
// so that a wrong length shows up as such and not only as a differing hash.
struct GoldenCase {
  const char* name;
  uint16_t channels;
  uint32_t rate;
  int32_t frames;
  uint32_t seed;
  int32_t params[9];  // amp, pitch, low, mid, high, encode, decode, bits, reverse
  int32_t dmc_bytes;
  uint32_t dmc_digest;
  int32_t samples;
  uint32_t plain_digest;
  uint32_t model_digest;
  // These two come last and have defaults, so that rows for NTSC starting at level 64 can leave
  // them out.
  int32_t start_level = 64;
  int32_t region = kRegionNtsc;
};

class Golden : public EngineSourceTest {};

// Each case makes three passes over the same signal: the encoder alone, the plain output and the
// modelled output. A mismatch in the bytes points to the encoder or the setup; right bytes with
// wrong samples point to the decoding side.
TEST_F(Golden, WholePassesMatchTheIndependentImplementation) {
  // clang-format off
  const GoldenCase cases[] = {
      {"defaults", 1, 44100, 3000, 1, {100, 0, 0, 0, 0, 15, 15, 7, 0}, 282, 0x36AC7125u, 3001, 0x4A4A5A5Du,
       0x5BC85823u},
      {"stereo equaliser", 2, 44100, 3000, 2, {130, 37, 6, -3, 9, 15, 15, 8, 0}, 228, 0x952F1E16u, 2423, 0xB5AA4311u,
       0xBDE55458u},
      {"loud slow", 2, 22050, 2000, 3, {400, -150, 24, 24, 24, 12, 3, 5, 1}, 456, 0x58CC895Eu, 28725, 0x34D8AF3Du,
       0x9D246265u},
      {"two bits pitch up", 1, 48000, 2500, 4, {60, 240, -24, 12, -6, 9, 15, 2, 0}, 19, 0x03103234u, 195, 0xEA7CDB1Du,
       0x37CEB151u},
      {"wide steps", 2, 96000, 60000, 5, {100, 200, 3, 0, 0, 0, 15, 6, 1}, 103, 0x6B1DF039u, 1097, 0x466418A5u,
       0x74A30383u},
      {"low rate pitch down", 1, 8000, 1000, 6, {250, -240, 0, 0, 18, 15, 0, 7, 0}, 2072, 0x76BDB184u, 174767,
       0xF1BD2DB1u, 0x530FD49Fu},
      {"quiet", 1, 11025, 1500, 7, {7, -1, -12, 0, 1, 4, 7, 8, 0}, 108, 0x58EFC9F1u, 4519, 0xA29B1E69u, 0x4B916D5Fu},
      {"rate thirteen", 1, 44100, 2000, 8, {90, 0, 0, 0, 0, 13, 13, 7, 0}, 121, 0xD4ADA8F7u, 2002, 0xD46398B9u,
       0x9E0FE4B6u},
      {"pal", 1, 44100, 3000, 9, {100, 0, 0, 0, 0, 15, 15, 7, 0}, 283, 0x25A40919u, 3002, 0x1FC1FDE5u, 0xBD5ABBFEu, 64,
       kRegionPal},
      {"pal slow decode", 2, 22050, 1500, 10, {120, 30, 0, 4, 0, 13, 2, 8, 0}, 153, 0x1A3CD507u, 10226, 0xAF771A95u,
       0x4C567847u, 64, kRegionPal},
      {"start at zero", 1, 44100, 2000, 11, {100, 0, 0, 0, 0, 15, 15, 7, 0}, 188, 0x55A137F8u, 2002, 0x5B119C25u,
       0x4FB751A8u, 0, kRegionNtsc},
      {"odd start pal", 1, 32000, 2000, 12, {300, -20, 0, 0, 0, 9, 11, 6, 1}, 99, 0x325A7C63u, 2470, 0x1C65D195u,
       0x49764164u, 127, kRegionPal},
      {"odd start low bits", 1, 11025, 1200, 13, {80, 0, 0, 0, 0, 4, 4, 3, 0}, 86, 0x687F67D5u, 4807, 0x9D1C455Du,
       0x441D26BAu, 37, kRegionNtsc},
  };
  // clang-format on
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    source_release(&slot_);
    const std::vector<int16_t> signal = golden_signal(c.frames, c.channels, c.seed);
    SourceFile* source = open_samples(signal, c.channels, c.rate);
    const int32_t* v = c.params;
    // Filled by position, so the order of params has to follow the order of the fields in
    // RenderParams. The last number becomes a bool by comparison, since braces do not allow an int
    // to narrow to bool.
    const RenderParams p{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8] != 0, c.start_level, c.region};

    RenderState dmc = setup(source, p);
    std::vector<uint8_t> bytes;
    // Rounds up to whole bytes, so a last byte that is only partly used still counts: 76 bits make
    // (76 + 7) / 8 = 10 bytes. Each call moves the state on by one byte.
    for (int32_t i = 0; i < (dmc.total_bits + 7) / 8; ++i) bytes.push_back(encode_byte(&dmc));
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), c.dmc_bytes);
    EXPECT_EQ(fnv1a(bytes.data(), bytes.size()), c.dmc_digest);

    // Both output passes start from a freshly opened source and a new state, because the encoder
    // loop has already run dmc to its end.
    for (const bool model : {false, true}) {
      source_release(&slot_);
      source = open_samples(signal, c.channels, c.rate);
      RenderState state = setup(source, p, model);
      std::vector<int16_t> out;
      std::vector<int16_t> chunk(4096);
      int32_t got;
      while ((got = render_samples(&state, chunk.data(), 4096)) > 0)
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
      // The loop stops on 0 as well as on -1, so this tells a finished rendering from a failed
      // read.
      EXPECT_EQ(got, 0);
      EXPECT_EQ(static_cast<int32_t>(out.size()), c.samples);
      EXPECT_EQ(fnv1a_samples(out), model ? c.model_digest : c.plain_digest) << (model ? "model on" : "model off");
    }
  }
}

}  // namespace
