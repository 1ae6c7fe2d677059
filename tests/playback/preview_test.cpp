// start_preview / stop_preview on the current source: what the device plays is the
// model rendering at half volume, and every end is reported with its generation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/output_model.h"
#include "engine/render_setup.h"
#include "playback/preview.h"
#include "shell/app.h"
#include "shell/runtime.h"
#include "source/source_file.h"
#include "tests/playback/harness.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/wav_builder.h"

namespace {

constexpr DWORD kTimeoutMs = 60000;

// Set up once before the first test and torn down after the last. The memory file system goes in
// first and comes out last, so the sources are opened and released while it is in place.
class PreviewEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    memfs_install();
    source_slots_init();
    playback_init();
    preview_state_init();
  }
  void TearDown() override {
    playback_release();
    release_sources();
    memfs_uninstall();
  }
};
// Registered while the program's globals are initialised, ahead of the test run. googletest owns
// the object and deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PreviewEnvironment);

// Two sines plus noise from a fixed seed, so each run gets the same samples. The noise term lies
// between -2048 and 2047 (a 12-bit value less 2048), which keeps a sample within about 14000 +
// 6000 + 2048 = 22048 and clear of the 16-bit limits. The noise steps once per channel, so the
// channels of one frame differ.
std::vector<int16_t> tone(size_t frames, int channels, uint32_t rate) {
  std::vector<int16_t> samples(frames * channels);
  uint32_t noise = 12345;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1103515245u + 12345u;
      const double t = static_cast<double>(i) / rate;
      const double v = 14000.0 * std::sin(2 * 3.14159265358979 * (220.0 + 110.0 * c) * t) +
                       6000.0 * std::sin(2 * 3.14159265358979 * 3100.0 * t) + static_cast<int32_t>(noise >> 20) - 2048;
      samples[i * channels + c] = static_cast<int16_t>(v);
    }
  }
  return samples;
}

// The file must be in the memory file system before source_open looks for it. A failed assertion
// leaves only this helper, not the test that called it.
void open_source(const char* path, const WavFormat& format, const std::vector<int16_t>& samples) {
  memfs_put(path, wav_simple(format, wav_pcm16(samples)));
  ASSERT_TRUE(source_open(current_source(), path)) << current_source()->message;
}

// Renders the current source a second time, outside playback, as the reference for the capture. It
// reads g_render_params and g_model_output when called, so a test must leave them and the source
// as they were for the preview. Both 0 (end) and a negative result (failure) leave the loop; the
// check after it tells them apart.
std::vector<int16_t> model_rendering() {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &g_render_params, g_model_output);
  std::vector<int16_t> samples;
  int16_t block[4096];
  int32_t got;
  while ((got = render_samples(&state, block, 4096)) > 0) samples.insert(samples.end(), block, block + got);
  EXPECT_EQ(got, 0) << "the reference rendering failed";
  return samples;
}

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = test_message_window();
    ASSERT_NE(window_, nullptr);
    // Stopping comes before draining: a thread that is still running posts its end message on the
    // way out, and that message must not reach the next test. The hooks are recorded last, so this
    // stop leaves no entry in them.
    stop_preview();
    drain_messages(window_, MSG_PREVIEW_ENDED);
    memfs_clear_faults();
    g_render_params = render_params_defaults();
    g_model_output = true;
    record_preview_hooks();
  }
  void TearDown() override {
    // The playback thread reads from the current source, so it has to be gone before the source is
    // closed.
    stop_preview();
    memfs_clear_faults();
    source_close(current_source());
  }
  // Waits for the completion message and does what the main window does with it.
  MSG wait_end() {
    MSG msg{};
    EXPECT_TRUE(wait_for_message(window_, MSG_PREVIEW_ENDED, kTimeoutMs, &msg)) << "no completion message";
    return msg;
  }
  // Only looks: PM_NOREMOVE leaves the message in the queue for a later wait_end.
  bool message_pending() {
    MSG msg;
    return PeekMessageA(&msg, window_, MSG_PREVIEW_ENDED, MSG_PREVIEW_ENDED, PM_NOREMOVE) != 0;
  }

  HWND window_ = nullptr;
};

struct PlayCase {
  const char* name;
  uint32_t rate;
  uint16_t channels;
  size_t frames;
  bool model_output;
  RenderParams params;
};

class PreviewPlays : public Preview, public ::testing::WithParamInterface<PlayCase> {};

// Plays the source to its end on the device, then renders it again with the same settings and
// looks for the halved result in the capture. The capture has to hold it as one unbroken run, with
// silence on both sides.
TEST_P(PreviewPlays, DevicePlaysTheModelRenderingAtHalfVolume) {
  const PlayCase& c = GetParam();
  ASSERT_NE(capture_path_env(), nullptr) << "run inside the Wine session (KIV_AUDIO_CAPTURE)";
  WavFormat format;
  format.sample_rate = c.rate;
  format.channels = c.channels;
  open_source("/mem/tone.wav", format, tone(c.frames, c.channels, c.rate));
  g_render_params = c.params;
  g_model_output = c.model_output;

  start_preview(window_);
  ASSERT_NE(g_playback.thread, nullptr);
  // start_preview switches the button off before it switches it on, even with no preview running.
  ASSERT_EQ(g_hooks.button, (std::vector<bool>{false, true}));
  EXPECT_EQ(g_playback.volume, 128);
  // The format is that of the rendering, not of the source: the stereo 22050 Hz case must play at
  // 44100 Hz in mono too.
  EXPECT_EQ(g_playback.rate, 44100u);
  EXPECT_EQ(g_playback.channels, 1u);
  EXPECT_EQ(g_playback.window, window_);

  MSG msg = wait_end();
  // Compared before stop_preview below, which moves the generation on.
  EXPECT_EQ(msg.wParam, g_playback.generation) << "a preview that ends by itself reports the current generation";
  EXPECT_EQ(msg.lParam, 0);
  EXPECT_EQ(g_playback.error, nullptr);
  stop_preview();
  EXPECT_EQ(g_playback.thread, nullptr);
  EXPECT_EQ(g_hooks.button.back(), false);
  EXPECT_TRUE(g_hooks.errors.empty());

  // Rendered only after the thread has ended, so that the two never read the current source at the
  // same time.
  std::vector<int16_t> expected = model_rendering();
  ASSERT_FALSE(expected.empty());
  // Same rounding as the Q8 gain, (s * 128) >> 8, which goes down and not towards zero: 3 becomes
  // 1 and -3 becomes -2.
  for (int16_t& s : expected) s = static_cast<int16_t>(s >> 1);  // volume 128 of 256
  std::vector<int16_t> capture = read_capture();
  const int64_t offset = find_in_capture(capture, expected);
  ASSERT_GE(offset, 0) << "capture of " << capture.size() << " samples does not hold the " << expected.size()
                       << " rendered ones";
  EXPECT_TRUE(silent_outside(capture, offset, expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PreviewPlays,
    ::testing::Values(PlayCase{"defaults_model", 44100, 1, 30000, true, {100, 0, 0, 0, 0, 15, 15, 7, false}},
                      PlayCase{"defaults_plain", 44100, 1, 30000, false, {100, 0, 0, 0, 0, 15, 15, 7, false}},
                      PlayCase{"stereo_22050_shaped", 22050, 2, 15000, true, {250, 60, 6, -3, -12, 12, 13, 8, true}},
                      PlayCase{"slow_decode_4bit", 44100, 1, 8000, false, {80, -120, 0, 0, 0, 15, 3, 4, false}},
                      // Two pages of the source cache and more than six buffers.
                      PlayCase{"long_two_pages", 44100, 1, 300000, true, {100, 0, 0, 0, 0, 15, 15, 7, false}}),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

TEST_F(Preview, StopMakesTheThreadReportAnOldGeneration) {
  // 441000 frames at 44100 Hz last ten seconds, so the preview is still far from its own end when
  // it is stopped.
  open_source("/mem/long.wav", WavFormat{}, tone(441000, 1, 44100));
  start_preview(window_);
  ASSERT_NE(g_playback.thread, nullptr);
  // Taken before the stop, which changes the generation in the record.
  const uint32_t running = g_playback.generation;
  stop_preview();
  EXPECT_EQ(g_playback.thread, nullptr);
  EXPECT_EQ(g_hooks.button.back(), false);
  // The message was posted to the window's queue, so it is still there after the thread itself is
  // gone.
  MSG msg = wait_end();
  EXPECT_EQ(msg.wParam, running);
  EXPECT_NE(msg.wParam, g_playback.generation) << "the main window must be able to ignore it";
  EXPECT_EQ(g_playback.error, nullptr);
  EXPECT_TRUE(g_hooks.errors.empty());
}

TEST_F(Preview, StartingAgainEndsTheOldThreadFirst) {
  open_source("/mem/long.wav", WavFormat{}, tone(441000, 1, 44100));
  start_preview(window_);
  ASSERT_NE(g_playback.thread, nullptr);
  // start_preview drops its own handle to the old thread. This duplicate keeps the thread object
  // available, so its end can still be checked.
  HANDLE old_thread = nullptr;
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), g_playback.thread, GetCurrentProcess(), &old_thread, SYNCHRONIZE, FALSE, 0));
  const uint32_t old_generation = g_playback.generation;

  start_preview(window_);
  // A timeout of 0 does not wait: it succeeds only if the old thread had already ended when
  // start_preview returned.
  EXPECT_EQ(WaitForSingleObject(old_thread, 0), WAIT_OBJECT_0) << "the old thread still runs";
  CloseHandle(old_thread);
  ASSERT_NE(g_playback.thread, nullptr);
  EXPECT_NE(g_playback.generation, old_generation);

  MSG msg = wait_end();
  EXPECT_EQ(msg.wParam, old_generation);
  EXPECT_NE(msg.wParam, g_playback.generation);
  EXPECT_NE(g_playback.thread, nullptr) << "the new preview goes on";
  // The old thread posts once, and the new one has most of its ten seconds left, so no second
  // message may be there yet.
  EXPECT_FALSE(message_pending());
  stop_preview();
  EXPECT_TRUE(g_hooks.errors.empty());
}

// A start that fails before there is a thread reports through the error hook alone. No completion
// message follows, and no stop event is left behind.
TEST_F(Preview, NoSourceCannotStartPlayback) {
  source_close(current_source());
  start_preview(window_);
  EXPECT_EQ(g_hooks.errors, (std::vector<std::string>{"cannot start playback"}));
  EXPECT_EQ(g_playback.thread, nullptr);
  EXPECT_EQ(g_playback.stop_event, nullptr);
  EXPECT_EQ(g_hooks.button.back(), false);
  EXPECT_FALSE(message_pending());
}

TEST_F(Preview, HooksLeftNullAreSkipped) {
  preview_set_hooks(nullptr);
  source_close(current_source());
  start_preview(window_);  // would show an error and switch the button
  stop_preview();
  EXPECT_TRUE(g_hooks.errors.empty());
  EXPECT_TRUE(g_hooks.button.empty());
  EXPECT_EQ(g_playback.thread, nullptr);
  // A lambda without captures converts to the plain function pointer the hook needs; it can reach
  // g_hooks because that is a global. The error hook stays null, so only the button calls are
  // recorded: off twice, as the start fails.
  const PreviewHooks only_button = {nullptr, [](bool playing) { g_hooks.button.push_back(playing); }};
  preview_set_hooks(&only_button);
  start_preview(window_);
  EXPECT_TRUE(g_hooks.errors.empty());
  EXPECT_EQ(g_hooks.button, (std::vector<bool>{false, false}));
}

TEST_F(Preview, OutputPastTheLimitIsTooLong) {
  // At 1 Hz and the slowest rate two octaves down every frame yields thousands of bits.
  WavFormat format;
  format.sample_rate = 1;
  format.bits = 8;
  // 128 is the zero level of unsigned 8-bit samples, so the source is silence; only its length
  // matters here.
  memfs_put("/mem/slow.wav", wav_simple(format, std::vector<uint8_t>(6000, 128)));
  ASSERT_TRUE(source_open(current_source(), "/mem/slow.wav")) << current_source()->message;
  g_render_params.encode = 0;
  g_render_params.decode = 0;
  g_render_params.pitch = -240;
  RenderState check;
  render_state_init(&check);
  render_setup(&check, current_source(), &g_render_params, true);
  // Proves that these settings do pass the limit, and that render_setup already knows it before a
  // sample is rendered.
  ASSERT_TRUE(check.too_long);

  start_preview(window_);
  EXPECT_EQ(g_hooks.errors, (std::vector<std::string>{"too long: the output would pass 2gb"}));
  EXPECT_EQ(g_playback.thread, nullptr);
  EXPECT_FALSE(message_pending());
}

TEST_F(Preview, UnreadableSourceAtTheFirstFillFails) {
  open_source("/mem/tone.wav", WavFormat{}, tone(20000, 1, 44100));
  // Call numbers run on from the reads already counted, so +1 means the next read. The fault is
  // armed before the start, so the thread cannot get ahead of it.
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 1, -1);
  start_preview(window_);
  ASSERT_NE(g_playback.thread, nullptr);
  MSG msg = wait_end();
  EXPECT_EQ(msg.wParam, g_playback.generation);
  EXPECT_STREQ(g_playback.error, "source read failed");
  EXPECT_TRUE(g_hooks.errors.empty()) << "the thread itself shows nothing";
}

// The first cache page is read, then the file goes away while that page plays.
TEST_F(Preview, SourceThatBecomesUnreadableWhilePlayingFails) {
  const size_t frames = 300000;
  open_source("/mem/long.wav", WavFormat{}, tone(frames, 1, 44100));
  g_render_params.pitch = -120;  // reads the source at half speed: more time to arm the fault
  // Reset after opening, so that the byte count below holds only what playback reads.
  memfs_reset_counts();
  start_preview(window_);
  ASSERT_NE(g_playback.thread, nullptr);
  const uint64_t first_page_bytes = static_cast<uint64_t>(kCachePageSamples) * sizeof(int16_t);
  const DWORD start_tick = GetTickCount();
  while (memfs_bytes_read() < first_page_bytes && GetTickCount() - start_tick < kTimeoutMs) {
    // Sleeps at most 1 ms at a time, to notice the finished page soon after it is read.
    MsgWaitForMultipleObjects(1, &g_playback.thread, FALSE, 1, QS_ALLINPUT);
  }
  // Must be exact: had the second page been read already, the fault would be armed too late for
  // it.
  ASSERT_EQ(memfs_bytes_read(), first_page_bytes) << "the first page was not read (or more was)";
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 1, -1);

  MSG msg = wait_end();
  EXPECT_EQ(msg.wParam, g_playback.generation);
  EXPECT_STREQ(g_playback.error, "source read failed");
  // More than six buffers of 8192 samples (49152) were captured, so buffers had been refilled and
  // played before the failure.
  EXPECT_GT(read_capture().size(), static_cast<size_t>(6 * 8192)) << "it failed before it played";
}

// What playback_init registers runs at process exit, after app_main: a preview
// still playing then is stopped and its buffer freed.
TEST_F(Preview, ExitHandlerStopsThePreviewAndFreesTheBuffer) {
  open_source("/mem/long.wav", WavFormat{}, tone(441000, 1, 44100));
  start_preview(window_);
  ASSERT_NE(g_playback.thread, nullptr);
  ASSERT_NE(g_playback.audio_buffer, nullptr);
  ASSERT_GE(exit_handler_count(), 1);
  run_exit_handlers();
  EXPECT_EQ(g_playback.thread, nullptr);
  EXPECT_EQ(g_playback.stop_event, nullptr);
  EXPECT_EQ(g_playback.done_event, nullptr);
  EXPECT_EQ(g_playback.audio_buffer, nullptr);
  // Put back for the tests that follow.
  at_exit(playback_release);
}

// Runs playback_init on the live record, so the whole record is saved first and put back at the
// end. Meanwhile the saved copy alone holds the old buffer's address; with the pointer cleared,
// the releases below free only the buffer allocated here.
TEST(PreviewRecord, ProcessStartState) {
  PlaybackStream saved = g_playback;
  g_playback.audio_buffer = nullptr;  // kept in saved
  const int handlers = exit_handler_count();
  playback_init();
  EXPECT_EQ(exit_handler_count(), handlers + 1) << "registers its exit handler";
  EXPECT_EQ(g_playback.volume, 256);
  EXPECT_EQ(g_playback.generation, 0u);
  EXPECT_EQ(g_playback.thread, nullptr);
  EXPECT_EQ(g_playback.audio_buffer, nullptr);
  EXPECT_EQ(g_playback.error, nullptr);
  ASSERT_TRUE(playback_allocate_buffer());
  int16_t* first = g_playback.audio_buffer;
  EXPECT_NE(first, nullptr);
  ASSERT_TRUE(playback_allocate_buffer());
  EXPECT_EQ(g_playback.audio_buffer, first) << "allocated once";
  playback_release();
  EXPECT_EQ(g_playback.audio_buffer, nullptr);
  // A repeated release has to be harmless, because the environment's teardown and the exit
  // handlers each call it.
  playback_release();
  g_playback = saved;
}

}  // namespace
