// The playback thread on the real wave-out device, fed by scripted sample sources.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "playback/preview.h"
#include "playback/wave_out.h"
#include "tests/playback/harness.h"

namespace {

constexpr UINT kEnded = MSG_PREVIEW_ENDED;
constexpr DWORD kTimeoutMs = 30000;

// A scripted source: plays `samples` (interleaved) in calls of at most max frames,
// optionally failing or overrunning at a given call.
struct Script {
  std::vector<int16_t> samples;
  int32_t channels = 1;
  size_t position = 0;
  bool endless = false;
  int fail_at_call = -1;     // returns -1 at this call (1 = first)
  int overrun_at_call = -1;  // returns max + 1 at this call
  std::atomic<int> calls{0};
  // What the thread asked for; read only after it has ended.
  std::vector<int16_t*> buffers;
  std::vector<int32_t> max_frames;
  int priority = THREAD_PRIORITY_ERROR_RETURN;
};

int32_t script_fill(void* user, int16_t* out, int32_t max_frames) {
  Script* script = static_cast<Script*>(user);
  const int call = ++script->calls;
  script->buffers.push_back(out);
  script->max_frames.push_back(max_frames);
  script->priority = GetThreadPriority(GetCurrentThread());
  if (call == script->fail_at_call) return -1;
  if (call == script->overrun_at_call) return max_frames + 1;
  if (script->endless) {
    for (int32_t i = 0; i < max_frames * script->channels; ++i) out[i] = static_cast<int16_t>(1000 + (i & 255));
    return max_frames;
  }
  const size_t frames_left = (script->samples.size() - script->position) / script->channels;
  const int32_t frames = frames_left < static_cast<size_t>(max_frames) ? static_cast<int32_t>(frames_left) : max_frames;
  for (int32_t i = 0; i < frames * script->channels; ++i) out[i] = script->samples[script->position + i];
  script->position += static_cast<size_t>(frames) * script->channels;
  return frames;
}

DWORD WINAPI stop_from_another_thread(LPVOID stream) {
  stream_stop(static_cast<PlaybackStream*>(stream));
  return 0;
}

class PlaybackThread : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = test_message_window();
    ASSERT_NE(window_, nullptr);
    drain_messages(window_, kEnded);
    buffer_.assign(kPlaybackAudioBytes / sizeof(int16_t), 0);
    stream_ = PlaybackStream{};
    stream_.window = window_;
    stream_.message = kEnded;
    stream_.generation = 41;
    stream_.rate = 44100;
    stream_.channels = 1;
    stream_.fill = script_fill;
    stream_.user = &script_;
    stream_.volume = 256;
    stream_.audio_buffer = buffer_.data();
    stream_.stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    stream_.done_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  void TearDown() override { stream_stop(&stream_); }

  void start() {
    stream_.thread = CreateThread(nullptr, 0, playback_thread, &stream_, 0, nullptr);
    ASSERT_NE(stream_.thread, nullptr);
  }
  // Waits for the completion message and joins the thread.
  MSG finish() {
    MSG msg{};
    EXPECT_TRUE(wait_for_message(window_, kEnded, kTimeoutMs, &msg)) << "no completion message";
    WaitForSingleObject(stream_.thread, kTimeoutMs);
    return msg;
  }

  HWND window_ = nullptr;
  std::vector<int16_t> buffer_;
  Script script_;
  PlaybackStream stream_{};
};

std::vector<int16_t> ramp(size_t count, int channels) {
  std::vector<int16_t> samples(count * channels);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
  return samples;
}

TEST(PlaybackVolume, Q8GainRoundsDownAndClamps) {
  struct Case {
    int32_t sample, volume, expected;
  } cases[] = {
      {-1, 128, -1},       {1, 128, 0},           {32767, 128, 16383}, {-32768, 128, -16384}, {0, 128, 0},
      {2, 128, 1},         {-2, 128, -1},         {-3, 128, -2},       {1234, 256, 1234},     {-32768, 256, -32768},
      {20000, 512, 32767}, {-20000, 512, -32768}, {16383, 512, 32766}, {100, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(playback_scale_sample(c.sample, c.volume), c.expected) << c.sample << " at volume " << c.volume;
  }
}

struct FormatCase {
  const char* name;
  uint32_t rate;
  int32_t channels;
  int32_t volume;
  size_t frames;
};

class PlaybackThreadFormats : public PlaybackThread, public ::testing::WithParamInterface<FormatCase> {};

// Everything the source yields reaches the device once, in order, at the volume.
TEST_P(PlaybackThreadFormats, PlaysTheWholeSourceAtItsVolume) {
  const FormatCase& c = GetParam();
  ASSERT_NE(capture_path_env(), nullptr) << "run inside the Wine session (KIV_AUDIO_CAPTURE)";
  script_.samples = ramp(c.frames, c.channels);
  // The volume rule's edge values, where the truncation shows.
  const int16_t edges[] = {-1, 1, 32767, -32768, -3, 3};
  for (size_t i = 0; i < 6 && i < script_.samples.size(); ++i) script_.samples[i] = edges[i];
  script_.channels = c.channels;
  stream_.rate = c.rate;
  stream_.channels = static_cast<uint32_t>(c.channels);
  stream_.volume = c.volume;
  start();
  MSG msg = finish();
  EXPECT_EQ(msg.wParam, 41u);
  EXPECT_EQ(msg.lParam, 0);
  EXPECT_EQ(stream_.error, nullptr);
  EXPECT_EQ(script_.priority, THREAD_PRIORITY_ABOVE_NORMAL);
  // Each fill asks for one whole 16 KiB buffer, the six in turn.
  for (size_t i = 0; i < script_.buffers.size(); ++i) {
    EXPECT_EQ(script_.max_frames[i], 16384 / (2 * c.channels)) << "fill " << i;
    EXPECT_EQ(script_.buffers[i], buffer_.data() + (i % 6) * 8192) << "fill " << i;
  }

  std::vector<int16_t> expected(script_.samples.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const int32_t scaled = (script_.samples[i] * c.volume) >> 8;
    expected[i] = static_cast<int16_t>(scaled > 32767 ? 32767 : scaled < -32768 ? -32768 : scaled);
  }
  std::vector<int16_t> capture = read_capture();
  const int64_t offset = find_in_capture(capture, expected);
  ASSERT_GE(offset, 0) << "capture of " << capture.size() << " samples does not hold the " << expected.size()
                       << " played ones";
  EXPECT_TRUE(silent_outside(capture, offset, expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Formats, PlaybackThreadFormats,
                         ::testing::Values(FormatCase{"mono_half", 44100, 1, 128, 100000},
                                           FormatCase{"mono_unity", 44100, 1, 256, 30000},
                                           FormatCase{"stereo_half", 44100, 2, 128, 30000},
                                           FormatCase{"mono_22050", 22050, 1, 128, 20000},
                                           FormatCase{"one_short_buffer", 44100, 1, 128, 100},
                                           FormatCase{"exactly_six_buffers", 44100, 1, 128, 6 * 8192}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// How a thread ends on its own: always one message with its generation, and the
// error text (or none) for the cause.
struct EndCase {
  const char* name;
  bool endless;
  int fail_at_call;
  int overrun_at_call;
  uint32_t rate;
  bool stopped_before_start;
  const char* error;
  int fill_calls;
};

class PlaybackThreadEnds : public PlaybackThread, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PlaybackThreadEnds, PostsItsGenerationWithTheCause) {
  const EndCase& c = GetParam();
  script_.endless = c.endless;
  script_.fail_at_call = c.fail_at_call;
  script_.overrun_at_call = c.overrun_at_call;
  stream_.rate = c.rate;
  if (c.stopped_before_start) SetEvent(stream_.stop_event);
  start();
  MSG msg = finish();
  EXPECT_EQ(msg.wParam, 41u);
  EXPECT_EQ(msg.lParam, 0);
  if (c.error) {
    EXPECT_STREQ(stream_.error, c.error);
  } else {
    EXPECT_EQ(stream_.error, nullptr);
  }
  EXPECT_EQ(script_.calls.load(), c.fill_calls);
  MSG second;
  EXPECT_FALSE(PeekMessageA(&second, window_, kEnded, kEnded, PM_NOREMOVE)) << "one message per thread";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PlaybackThreadEnds,
    ::testing::Values(EndCase{"empty_source", false, -1, -1, 44100, false, nullptr, 1},
                      // After the six buffers were queued and some came back.
                      EndCase{"source_fails", true, 9, -1, 44100, false, "source read failed", 9},
                      EndCase{"source_gives_too_much", true, -1, 2, 44100, false, "audio playback failed", 2},
                      // Wine answers a rate of 0 with MMSYSERR_INVALPARAM, not WAVERR_BADFORMAT (that one
                      // is met through the open seam below), so the device is what is named.
                      EndCase{"device_refuses_rate_0", true, -1, -1, 0, false, "no audio output device", 0},
                      EndCase{"stopped_before_first_fill", true, -1, -1, 44100, true, nullptr, 0}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The open of the device fails as the system makes it fail: only a refused format
// is the format's fault; every other failure means there is no device to play on.
MMRESULT g_open_result = MMSYSERR_NOERROR;
int g_open_calls = 0;
MMRESULT WINAPI failing_open(LPHWAVEOUT device, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
  ++g_open_calls;
  *device = nullptr;
  return g_open_result;
}

TEST_F(PlaybackThread, AFailedOpenNamesTheDeviceUnlessTheFormatWasRefused) {
  const struct {
    const char* name;
    MMRESULT result;
    const char* error;
  } cases[] = {
      {"bad format", WAVERR_BADFORMAT, "unsupported audio format"},
      {"no driver", MMSYSERR_NODRIVER, "no audio output device"},
      {"bad device id", MMSYSERR_BADDEVICEID, "no audio output device"},
      {"device busy", MMSYSERR_ALLOCATED, "no audio output device"},
      {"other error", MMSYSERR_ERROR, "no audio output device"},
      {"no memory", MMSYSERR_NOMEM, "no audio output device"},
  };
  wave_out_open_set(failing_open);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_open_result = c.result;
    g_open_calls = 0;
    stream_.error = nullptr;
    script_.endless = true;
    start();
    MSG msg = finish();
    CloseHandle(stream_.thread);
    stream_.thread = nullptr;
    EXPECT_EQ(msg.wParam, 41u);
    EXPECT_EQ(g_open_calls, 1);
    EXPECT_STREQ(stream_.error, c.error);
    EXPECT_EQ(script_.calls.load(), 0) << "nothing is rendered for a device that is not there";
  }
  wave_out_open_set(nullptr);
}

// A stop ends an endless source within one buffer fill; the message then carries
// the generation the thread started with, which the stop has already moved on.
TEST_F(PlaybackThread, StopEndsTheThreadAndItsMessageIsStale) {
  script_.endless = true;
  start();
  const DWORD start_tick = GetTickCount();
  while (script_.calls.load() < 8 && GetTickCount() - start_tick < kTimeoutMs) {
    MsgWaitForMultipleObjects(1, &stream_.thread, FALSE, 5, QS_ALLINPUT);
  }
  ASSERT_GE(script_.calls.load(), 8) << "the thread did not keep filling";
  stream_stop(&stream_);
  EXPECT_EQ(stream_.thread, nullptr);
  EXPECT_EQ(stream_.stop_event, nullptr);
  EXPECT_EQ(stream_.done_event, nullptr);
  EXPECT_EQ(stream_.generation, 42u);
  MSG msg{};
  ASSERT_TRUE(wait_for_message(window_, kEnded, kTimeoutMs, &msg));
  EXPECT_EQ(msg.wParam, 41u);
  EXPECT_NE(msg.wParam, stream_.generation);
  EXPECT_EQ(stream_.error, nullptr);
}

// A stop that comes before the new thread has run at all: the thread must still
// report the generation it was started under, or its stale end would look current.
TEST_F(PlaybackThread, StopBeforeTheThreadRunsStillReportsItsOwnGeneration) {
  script_.endless = true;
  stream_.thread = CreateThread(nullptr, 0, playback_thread, &stream_, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(stream_.thread, nullptr);
  HANDLE thread = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), stream_.thread, GetCurrentProcess(), &thread, THREAD_SUSPEND_RESUME,
                              FALSE, 0));
  HANDLE stopper = CreateThread(nullptr, 0, stop_from_another_thread, &stream_, 0, nullptr);
  ASSERT_NE(stopper, nullptr);
  // Give a generation change made before the join every chance to show; with the
  // join first it never comes, and the wait simply ends.
  const DWORD start_tick = GetTickCount();
  while (stream_.generation == 41 && GetTickCount() - start_tick < 300) WaitForSingleObject(stopper, 5);
  ResumeThread(thread);
  CloseHandle(thread);
  ASSERT_EQ(WaitForSingleObject(stopper, kTimeoutMs), WAIT_OBJECT_0);
  CloseHandle(stopper);
  EXPECT_EQ(stream_.generation, 42u);
  MSG msg{};
  ASSERT_TRUE(wait_for_message(window_, kEnded, kTimeoutMs, &msg));
  EXPECT_EQ(msg.wParam, 41u);
  EXPECT_EQ(script_.calls.load(), 0);
}

TEST(PlaybackStreamStop, WithoutThreadOnlyMovesTheGeneration) {
  PlaybackStream stream{};
  stream.generation = 7;
  stream.stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  stream_stop(&stream);
  EXPECT_EQ(stream.generation, 8u);
  EXPECT_EQ(stream.stop_event, nullptr);
  stream_stop(&stream);
  EXPECT_EQ(stream.generation, 9u);
}

}  // namespace
