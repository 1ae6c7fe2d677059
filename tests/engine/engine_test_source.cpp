/*
 * Gives each engine test an in-memory file system and two empty source slots, and turns plain
 * sample vectors into opened sources and ready render states. Samples are wrapped as WAV bytes,
 * stored under a path of the slot's own and opened from there, so the engine reads them through
 * the normal source code. Teardown releases both slots first and only then counts open handles, so
 * a source that keeps its file open fails the test that left it.
 */
#include "tests/engine/engine_test_source.h"

#include <cmath>

#include "engine/render_setup.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/wav_builder.h"

namespace {

void make_empty(SourceFile* slot) {
  *slot = SourceFile{};
  // The block and both page starts get values that stand for no position, because 0 would be a
  // real one.
  slot->decoded_block = kNoBlock;
  slot->page_start[0] = slot->page_start[1] = -1;
}

SourceFile* open_into(SourceFile* slot, const std::string& path, const std::vector<int16_t>& samples, uint16_t channels,
                      uint32_t rate) {
  WavFormat format;
  format.channels = channels;
  format.sample_rate = rate;
  memfs_put(path, wav_simple(format, wav_pcm16(samples)));
  EXPECT_TRUE(source_open(slot, path.c_str())) << (slot->message ? slot->message : "");
  return slot;
}

}  // namespace

void EngineSourceTest::SetUp() {
  memfs_install();
  make_empty(&slot_);
  make_empty(&second_);
}

void EngineSourceTest::TearDown() {
  source_release(&slot_);
  source_release(&second_);
  EXPECT_EQ(memfs_open_handles(), 0);
  memfs_uninstall();
}

SourceFile* EngineSourceTest::open_samples(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
  return open_into(&slot_, "/mem/engine.wav", samples, channels, rate);
}

SourceFile* EngineSourceTest::open_second(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
  return open_into(&second_, "/mem/engine2.wav", samples, channels, rate);
}

RenderState EngineSourceTest::setup(SourceFile* source, const RenderParams& params, bool model_output) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, source, &params, model_output);
  return state;
}

std::vector<int16_t> test_signal(int32_t samples, uint32_t seed, int32_t amplitude) {
  std::vector<int16_t> out(samples);
  uint32_t noise = seed * 2654435761u + 1;
  for (int32_t i = 0; i < samples; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = i / 44100.0;
    // The weights 0.5, 0.3 and 0.2 add up to 1 and the noise term lies in [-1, 1), so an amplitude
    // up to 32767 fits int16_t. The seed moves the first tone too: seed 5 gives 220 + 5 * 31 = 375
    // Hz.
    const double v = 0.5 * std::sin(2 * 3.14159265358979 * (220 + seed % 7 * 31) * t) +
                     0.3 * std::sin(2 * 3.14159265358979 * (40 + 4000 * t) * t) +
                     0.2 * (static_cast<double>(noise >> 16) / 32768.0 - 1.0);
    out[i] = static_cast<int16_t>(std::lround(v * amplitude));
  }
  return out;
}

std::vector<int16_t> constant_signal(int32_t samples, int16_t value) { return std::vector<int16_t>(samples, value); }
