// The .wav writer's parallel segments against its one-thread path: the same file
// for every setting and thread count, whatever the guesses at segment starts;
// cancel, read failures and write failures stop it as they stop the chunk loop,
// cancel before the next segment is written.
#include "export/wav_parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/output_model.h"
#include "engine/render_setup.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/dmc_input.h"
#include "export/file_write.h"
#include "export/output_writers.h"
#include "source/platform_error.h"
#include "source/platform_file.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"

namespace {

constexpr const char* kInput = "/mem/in.wav";

// The memory file system's writes, noting a reason when one fails, as the
// platform's seams note theirs.
constexpr int32_t kNotedCode = 28;
const PlatformFileOps* g_inner_ops = nullptr;
bool noting_write(FileHandle file, const void* data, uint32_t count, uint32_t* written) {
  if (g_inner_ops->write(file, data, count, written)) return true;
  platform_error_note(kNotedCode);
  return false;
}
constexpr const char* kOutput = "/mem/out.wav";

class WavParallel : public ::testing::Test {
 protected:
  void SetUp() override { memory_world_begin(MemoryPathStyle::Posix); }
  void TearDown() override {
    model_threads_set(0);
    memory_world_end();
  }
  void open_source(int32_t frames, int channels = 1, uint32_t rate = 44100) {
    ASSERT_TRUE(open_memory_source(kInput, pcm16_wav(test_signal(frames, channels, rate), channels, rate)));
  }
  // The whole .wav by write_wav_stream with threads (1: the chunk loop).
  std::vector<uint8_t> wav_file(const RenderParams& params, bool model_output, int32_t threads) {
    model_threads_set(threads);
    const char* result = write(params, model_output,
                               [](BufferedFile* file, RenderState* state) { return write_wav_stream(file, state); });
    EXPECT_EQ(result, nullptr) << result;
    EXPECT_TRUE(closed_);
    return bytes_;
  }
  template <typename Writer>
  const char* write(const RenderParams& params, bool model_output, Writer writer) {
    RenderState state;
    render_state_init(&state);
    render_setup(&state, current_source(), &params, model_output);
    BufferedFile file;
    EXPECT_TRUE(file_open_write(&file, kOutput));
    const char* result = writer(&file, &state);
    out_done_ = state.out_done;
    closed_ = file_close(&file);
    bytes_.clear();
    EXPECT_TRUE(memfs_get(kOutput, &bytes_));
    return result;
  }
  std::vector<uint8_t> bytes_;
  int32_t out_done_ = 0;
  bool closed_ = false;
};

struct Setting {
  const char* name;
  RenderParams params;
  bool model_output;
  int channels;
  uint32_t rate;
};

TEST_F(WavParallel, EveryThreadCountWritesTheOnePassFile) {
  const Setting settings[] = {
      {"defaults", kRenderParamsDefaults, true, 1, 44100},
      {"plain", kRenderParamsDefaults, false, 1, 44100},
      {"equaliser stereo", {150, 0, 9, -6, 12, 15, 15, 8, false}, true, 2, 32000},
      {"slow decode, 3 bits, reversed", {100, 60, 0, 0, 0, 12, 3, 3, true}, true, 1, 44100},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    release_sources();
    source_slots_init();
    open_source(s.rate * 14, s.channels, s.rate);  // a few windows of segments at two threads
    const std::vector<uint8_t> one = wav_file(s.params, s.model_output, 1);
    for (const int32_t threads : {2, 3, kMaxModelThreads}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      ASSERT_GT(one.size(), 44u + 4u * kModelSegmentSamples * 2) << "the writer would not use its segments";
      const std::vector<uint8_t> many = wav_file(s.params, s.model_output, threads);
      ASSERT_EQ(many.size(), one.size());
      ASSERT_TRUE(many == one);
    }
  }
}

TEST_F(WavParallel, WrongGuessesAreRenderedAgainFromTheTrueState) {
  open_source(44100 * 14);
  const std::vector<uint8_t> one = wav_file(kRenderParamsDefaults, true, 1);
  for (const int32_t warmup : {0, 40, 2000}) {
    SCOPED_TRACE(testing::Message() << "warm-up " << warmup);
    const int64_t before = model_segments_rerendered();
    const char* result = write(kRenderParamsDefaults, true, [&](BufferedFile* file, RenderState* state) {
      file_write(file, one.data(), 44);  // the header as the writer puts it
      return write_wav_samples_parallel(file, state, 3, &g_conversion_counters, warmup);
    });
    EXPECT_EQ(result, nullptr);
    EXPECT_GT(model_segments_rerendered(), before) << "too short a warm-up cannot reach the true state";
    ASSERT_TRUE(bytes_ == one);
    EXPECT_EQ(out_done_, (one.size() - 44) / 2);
  }
  // The default warm-up reaches it: nothing is rendered twice.
  const int64_t before = model_segments_rerendered();
  EXPECT_TRUE(wav_file(kRenderParamsDefaults, true, 3) == one);
  EXPECT_EQ(model_segments_rerendered(), before);
}

// The bytes of a stream whose model, at the second segment's start, has its DC
// estimate exactly 0 (as a silent guess has it) and its low-pass far from 0: each
// byte hovers by one step on the side that pulls the estimate back to 0, and
// three bytes just before that start, found by a search, land it there.
std::vector<uint8_t> dc_right_low_pass_wrong_stream(int64_t count) {
  struct Maker {
    RenderState state;
    std::vector<uint8_t> bytes;
  } maker;
  render_state_init(&maker.state);
  SourceFile empty{};
  source_init_slot(&empty);
  render_setup(&maker.state, &empty, &g_render_params, true);
  maker.state.total_bits = static_cast<int32_t>(8 * count);
  maker.state.total_out = kModelSegmentSamples + 1;
  maker.state.next_byte_context = &maker;
  maker.state.next_byte = [](void* context) {
    Maker* m = static_cast<Maker*>(context);
    static const uint8_t kLanding[] = {0x4a, 0xf9, 0x31};
    const size_t i = m->bytes.size();
    uint8_t byte = m->state.dc_estimate > 0 ? 0xAA : 0x55;
    if (i >= 12310 && i < 12313) byte = kLanding[i - 12310];
    m->bytes.push_back(byte);
    return byte;
  };
  int16_t sample;
  while (maker.state.out_done < kModelSegmentSamples) render_samples(&maker.state, &sample, 1);
  while (static_cast<int64_t>(maker.bytes.size()) < count) maker.bytes.push_back(0x55);
  return maker.bytes;
}

TEST_F(WavParallel, AGuessIsCheckedOnBothFilters) {
  std::vector<uint8_t> stream = dc_right_low_pass_wrong_stream(30000);
  DmcInput input{};
  input.bytes = stream.data();
  input.count = static_cast<int64_t>(stream.size());
  input.file = kNoFile;
  RenderState state;
  dmc_input_setup(&state, &input, true);
  ASSERT_GT(state.total_out, kModelSegmentSamples + 1000);
  // The fixture as it says: the one pass's filters where the second segment starts.
  std::vector<int16_t> one(static_cast<size_t>(state.total_out));
  ASSERT_EQ(render_samples(&state, one.data(), kModelSegmentSamples), kModelSegmentSamples);
  ASSERT_EQ(state.dc_estimate, 0);
  ASSERT_GT(state.lp_out, 1 << 20);
  const int32_t rest = state.total_out - kModelSegmentSamples;
  ASSERT_EQ(render_samples(&state, one.data() + kModelSegmentSamples, rest), rest);
  // Guessed without a warm-up, the second segment starts from silent filters:
  // the DC estimate right, the low-pass wrong, so it is rendered again.
  dmc_input_setup(&state, &input, true);
  BufferedFile file;
  ASSERT_TRUE(file_open_write(&file, kOutput));
  const int64_t before = model_segments_rerendered();
  EXPECT_EQ(write_wav_samples_parallel(&file, &state, 2, &g_conversion_counters, 0), nullptr);
  ASSERT_TRUE(file_close(&file));
  EXPECT_GT(model_segments_rerendered(), before);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(memfs_get(kOutput, &bytes));
  ASSERT_EQ(bytes.size(), 2 * one.size());
  for (size_t i = 0; i < one.size(); ++i) {
    const uint16_t sample = static_cast<uint16_t>(one[i]);
    ASSERT_EQ(bytes[2 * i] | bytes[2 * i + 1] << 8, sample) << "sample " << i;
  }
}

TEST_F(WavParallel, CancelStopsBeforeTheNextSegment) {
  open_source(44100 * 14);
  const std::vector<uint8_t> one = wav_file(kRenderParamsDefaults, true, 1);
  for (const int32_t threads : {2, 3}) {
    model_threads_set(threads);
    for (const int32_t segments : {0, 1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, cancel after segment " << segments);
      conversion_counters_reset();
      if (segments == 0) conversion_request_cancel();
      // Segment k is write k + 1 after the header's.
      watch_writes([&](int n) {
        if (segments > 0 && n == 1 + segments) conversion_request_cancel();
      });
      EXPECT_STREQ(
          write(kRenderParamsDefaults, true, [](BufferedFile* f, RenderState* s) { return write_wav_stream(f, s); }),
          kTextCancelled);
      unwatch_writes();
      const size_t body = static_cast<size_t>(segments) * kModelSegmentSamples * 2;
      ASSERT_EQ(bytes_.size(), 44 + body);
      EXPECT_TRUE(std::equal(bytes_.begin(), bytes_.end(), one.begin()));
    }
  }
}

TEST_F(WavParallel, ReadAndWriteFailuresStopTheWriter) {
  open_source(44100 * 14);
  model_threads_set(2);
  // A read of the source failing while the second window's bytes are encoded.
  ASSERT_TRUE(source_open(current_source(), kInput));
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 2, -1);
  EXPECT_STREQ(
      write(kRenderParamsDefaults, true, [](BufferedFile* f, RenderState* s) { return write_wav_stream(f, s); }),
      kTextSourceReadFailed);
  EXPECT_TRUE(current_source()->failed);
  // A write failing: the writer stops at it.
  memfs_clear_faults();
  ASSERT_TRUE(source_open(current_source(), kInput));
  memfs_reset_counts();
  memfs_fail(MemFsCall::Write, 4);
  g_inner_ops = platform_file_ops();
  PlatformFileOps ops = *g_inner_ops;
  ops.write = noting_write;
  platform_file_ops_set(&ops);
  platform_error_clear();
  EXPECT_STREQ(
      write(kRenderParamsDefaults, true, [](BufferedFile* f, RenderState* s) { return write_wav_stream(f, s); }),
      kTextCannotWrite);
  platform_file_ops_set(g_inner_ops);
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 4);
  EXPECT_FALSE(closed_);
  // The writing thread's reason comes to the job's thread, which names it.
  EXPECT_TRUE(platform_error_noted());
  EXPECT_EQ(platform_error_code(), kNotedCode);
}

}  // namespace
