// WAV files that sox wrote, read through the platform's own file calls, against
// sox's own exact decoding of the same files (made by make_sox_fixtures.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "source/source_file.h"

namespace {

// One manifest line. kind tells how the .ref file stores its samples, "float" or else 32-bit
// integers. tag is the format expected once the file is open, with 0 for a file that must be
// refused; stored_tag is the one in the file itself, which differs for extensible files.
struct Fixture {
  std::string name, kind;
  int bits, channels;
  uint32_t rate;
  int tag, stored_tag;
};

std::string fixture_dir() {
  const char* dir = std::getenv("KIV_SOX_FIXTURES");
  return dir ? dir : "";
}

// A file that cannot be opened gives an empty vector, which the size checks below then compare
// with the sample count.
std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The rules for 16 bits, on the exact value that sox decoded: a 32-bit integer
// (the container's bits in its top) or a float.
int16_t rule_from_s32(int32_t x) {
  // Widening before the negation matters for -2147483648, which has no positive int32_t. x =
  // -32768 gives (32768 + 32768) / 65536 = 1, so -1.
  int64_t m = x < 0 ? -int64_t(x) : x;
  int64_t q = (m + 32768) / 65536;
  int64_t r = x < 0 ? -q : q;
  return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

int16_t rule_from_float(float f) {
  // Must come before the clamp, which would turn infinity into full scale.
  if (std::isnan(f) || std::isinf(f)) f = 0;
  f = f > 1 ? 1 : f < -1 ? -1 : f;
  // Double has bits enough that adding 0.5 does not push a float just under a half up to 1.
  double s = double(f) * 32768;
  if (s < -32768) return -32768;
  if (s > 32767) return 32767;
  return static_cast<int16_t>(s >= 0 ? std::floor(s + 0.5) : std::ceil(s - 0.5));
}

// Without the fixture directory or its manifest the tests are skipped, but a manifest with no
// usable line is a failure.
class SoxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fixture_dir();
    if (dir_.empty()) GTEST_SKIP() << "KIV_SOX_FIXTURES not set (run through ctest)";
    std::ifstream manifest(dir_ + "/manifest.txt");
    if (!manifest) GTEST_SKIP() << "no sox fixtures in " << dir_ << " (is sox installed?)";
    std::string line;
    while (std::getline(manifest, line)) {
      std::istringstream in(line);
      Fixture f;
      if (in >> f.name >> f.kind >> f.bits >> f.channels >> f.rate >> f.tag >> f.stored_tag) fixtures_.push_back(f);
    }
    ASSERT_FALSE(fixtures_.empty());
    source_init_slot(&slot_);
  }
  void TearDown() override { source_release(&slot_); }
  std::string dir_;
  std::vector<Fixture> fixtures_;
  SourceFile slot_;
};

TEST_F(SoxFiles, DecodeAsSoxDecodesThemExactly) {
  int opened = 0, extensible = 0;
  long disagreements = 0, halves = 0;
  for (const Fixture& f : fixtures_) {
    SCOPED_TRACE(f.name);
    std::string wav = dir_ + "/" + f.name + ".wav";
    bool ok = source_open(&slot_, wav.c_str());
    if (f.tag == 0) {
      EXPECT_FALSE(ok);
      EXPECT_STREQ(slot_.message, "unsupported wave file");
      continue;
    }
    ASSERT_TRUE(ok) << slot_.message;
    ++opened;
    // 0xFFFE is the extensible wrapper; the slot must report the inner format, f.tag, instead.
    if (f.stored_tag == 0xFFFE) ++extensible;
    EXPECT_EQ(slot_.format.format_tag, f.tag);
    EXPECT_EQ(slot_.format.bits_per_sample, f.bits);
    EXPECT_EQ(slot_.channels, f.channels);
    EXPECT_EQ(slot_.sample_rate, f.rate);
    std::vector<uint8_t> ref = read_all(dir_ + "/" + f.name + ".ref");
    std::vector<uint8_t> s16 = read_all(dir_ + "/" + f.name + ".s16");
    // The .ref file holds 4 bytes per sample and the .s16 file 2, so both sizes must match the
    // sample count before the loop indexes them.
    ASSERT_EQ(ref.size() % 4, 0u);
    const int32_t samples = static_cast<int32_t>(ref.size() / 4);
    ASSERT_EQ(slot_.sample_count, samples);
    ASSERT_EQ(s16.size(), ref.size() / 2);
    for (int32_t i = 0; i < samples; ++i) {
      int16_t want;
      bool negative_half = false;
      if (f.kind == "float") {
        float v;
        std::memcpy(&v, &ref[i * 4], 4);
        want = rule_from_float(v);
        // sox holds it as the 32-bit integer v * 2^31, exact for floats it wrote.
        double x = double(v) * 2147483648.0;
        // A negative half lies midway between two 16-bit steps of 65536: v = -1/65536 gives x =
        // -32768, where the rule says -1 and sox 0.
        negative_half = x < 0 && std::fmod(-x, 65536.0) == 32768.0;
      } else {
        int32_t x;
        std::memcpy(&x, &ref[i * 4], 4);
        want = rule_from_s32(x);
        negative_half = x < 0 && (x & 0xFFFF) == 0x8000;
      }
      int16_t got = source_sample(&slot_, i);
      if (got != want) {
        ADD_FAILURE() << "sample " << i << ": " << got << ", the rule gives " << want;
        break;
      }
      // sox's own 16-bit decoding rounds halves upwards, not away from zero:
      // it may differ by one at a negative half and nowhere else.
      int16_t sox;
      std::memcpy(&sox, &s16[i * 2], 2);
      if (negative_half) ++halves;
      if (sox != got) {
        ++disagreements;
        // Even at a negative half only got + 1 is accepted, the same half rounded upwards.
        if (!(negative_half && sox == got + 1)) {
          ADD_FAILURE() << "sample " << i << ": " << got << ", sox gives " << sox;
          break;
        }
      }
    }
    EXPECT_EQ(slot_.failed, 0);
  }
  // Guards against a pass on nearly no files, as refused ones do not count.
  EXPECT_GT(opened, 30);
  EXPECT_GE(extensible, 4) << "sox's extensible files were not among them";
  std::cout << opened << " sox files decoded, " << extensible << " of them extensible; " << disagreements
            << " samples where sox's own 16-bit output rounds a negative half up (of " << halves
            << " negative halves)\n";
}

}  // namespace
