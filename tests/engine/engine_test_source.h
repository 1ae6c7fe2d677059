#pragma once
// Engine tests read real sources: WAV bytes built in memory, opened through the
// source object on the in-memory file system, in a slot of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render_state.h"
#include "source/source_file.h"

class EngineSourceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens 16-bit PCM samples (interleaved when stereo) as the test's source.
  SourceFile* open_samples(const std::vector<int16_t>& samples, uint16_t channels = 1, uint32_t rate = 44100);
  // A second source of its own, for comparisons between two passes.
  SourceFile* open_second(const std::vector<int16_t>& samples, uint16_t channels = 1, uint32_t rate = 44100);

  // A state set up on source with params (default: the defaults) and model output.
  RenderState setup(SourceFile* source, const RenderParams& params = kRenderParamsDefaults, bool model_output = true);

  SourceFile slot_{};
  SourceFile second_{};
};

// A source-like signal: two partials, a slow sweep and noise, deterministic.
std::vector<int16_t> test_signal(int32_t samples, uint32_t seed, int32_t amplitude = 20000);
// The same value repeated.
std::vector<int16_t> constant_signal(int32_t samples, int16_t value);
