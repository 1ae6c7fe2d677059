/*
 * Runs write_dmc_stream and write_wav_stream against a memory file system in which platform calls
 * can be counted, watched and made to fail. A test opens a source, derives a RenderState from it,
 * opens the output, runs one writer, then checks the returned text (null means success) and the
 * bytes that arrived. Expected bytes come from the engine_* helpers working on the same current
 * source. The source, the conversion counters and the file system are shared state, so the fixture
 * begins and ends the memory world around each test. Output still held in the buffer reaches the
 * file only at file_close, so the bytes are read after that.
 */
#include "export/output_writers.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/render_setup.h"
#include "export/conversion.h"
#include "export/file_write.h"
#include "export/wav_parallel.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"

namespace {

constexpr const char* kInput = "/mem/in.wav";
constexpr const char* kOutput = "/mem/out";

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { memory_world_begin(MemoryPathStyle::Posix); }
  void TearDown() override {
    // The thread count is a global setting outside the memory world, so a test that pins it to 1
    // would otherwise pass that on to the tests after it.
    model_threads_set(0);
    memory_world_end();
  }

  void open_source(int32_t frames, int channels = 1, uint32_t rate = 44100) {
    ASSERT_TRUE(open_memory_source(kInput, pcm16_wav(test_signal(frames, channels, rate), channels, rate)));
  }

  // Takes any source, not just the current one, and needs no output file. Tests use it to learn
  // total_bits or total_out for a given length before they write anything.
  static RenderState set_up(SourceFile* source, const RenderParams& params, bool model_output = true) {
    RenderState state;
    render_state_init(&state);
    render_setup(&state, source, &params, model_output);
    return state;
  }

  // A fresh state_ on the current source and file_ open on kOutput.
  void start(const RenderParams& params = render_params_defaults(), bool model_output = true) {
    state_ = set_up(current_source(), params, model_output);
    ASSERT_TRUE(file_open_write(&file_, kOutput));
  }
  // Leaves file_ open, so a test can look at the buffered count or the number of platform writes
  // before the close flushes the rest.
  const char* run_writer(bool wav) {
    return wav ? write_wav_stream(&file_, &state_) : write_dmc_stream(&file_, &state_);
  }

  // Runs one writer into kOutput with a fresh state; the file's bytes in *bytes.
  const char* write(bool wav, const RenderParams& params, bool model_output, std::vector<uint8_t>* bytes) {
    start(params, model_output);
    const char* result = run_writer(wav);
    // The close is expected to succeed, so this helper suits good runs, cancelled runs and source
    // read failures. After a failed write file_close returns false, and such tests call start and
    // run_writer themselves.
    EXPECT_TRUE(file_close(&file_));
    bytes->clear();
    EXPECT_TRUE(memfs_get(kOutput, bytes));
    return result;
  }

  // The frame count of a 44100 Hz mono source whose .dmc stream is `bytes` long.
  static int32_t frames_for_dmc_bytes(int64_t bytes) {
    // Finds the length by trial: the probe has a rate, a channel count and a frame count but no
    // file behind it, and set-up is repeated with one frame more until the rounded-up byte count
    // matches.
    RenderParams params = render_params_defaults();
    SourceFile probe = {};
    probe.sample_rate = 44100;
    probe.channels = 1;
    // The bounds bracket the frames needed per output bit at 44100 Hz, between 1.3 and 1.4. For
    // 5000 bytes, which is 40000 bits, the search runs from 52000 up to but not including 56000.
    for (int32_t frames = static_cast<int32_t>(bytes * 8 * 13 / 10); frames < bytes * 8 * 14 / 10; frames++) {
      probe.sample_count = frames;
      if ((set_up(&probe, params).total_bits + 7) / 8 == bytes) return frames;
    }
    // No length in the range fits; callers that check the result do so with ASSERT_GT(frames, 0).
    return -1;
  }

  RenderState state_;
  BufferedFile file_;
};

// One parameter row. The name becomes part of the googletest name, so it must be unique and made
// of letters, digits or underscores.
struct Setting {
  const char* name;
  RenderParams params;
  bool model_output;
  int channels;
  uint32_t rate;
};

// Starts from the defaults, so a row states only what it changes. The parameter is a plain
// function pointer, which means the lambdas passed in cannot capture anything.
RenderParams with(void (*change)(RenderParams*)) {
  RenderParams params = render_params_defaults();
  change(&params);
  return params;
}

// model_output matters to the .wav expectation only. The .dmc expectation is computed from params
// alone, so PlainLevels must give the same .dmc bytes as Defaults.
const Setting kSettings[] = {
    {"Defaults", render_params_defaults(), true, 1, 44100},
    {"Stereo22050", render_params_defaults(), true, 2, 22050},
    {"BitReverse", with([](RenderParams* p) { p->bit_reverse = true; }), true, 1, 44100},
    {"SlowEncodeFastDecode", with([](RenderParams* p) { p->encode = 0; }), true, 1, 44100},
    {"SlowDecode", with([](RenderParams* p) { p->decode = 3; }), true, 1, 48000},
    {"PitchAndAmp", with([](RenderParams* p) {
       p->pitch = 75;
       p->amp = 250;
     }),
     true, 2, 44100},
    {"Equaliser", with([](RenderParams* p) {
       p->low = 12;
       p->mid = -7;
       p->high = 24;
     }),
     true, 1, 44100},
    {"PlainLevels", render_params_defaults(), false, 1, 44100},
    {"TwoBitDacPlain", with([](RenderParams* p) { p->bits = 2; }), false, 1, 44100},
    {"EightBitDac", with([](RenderParams* p) {
       p->bits = 8;
       p->bit_reverse = true;
     }),
     true, 2, 32000},
};

class WriterSettingTest : public WriterTest, public ::testing::WithParamInterface<Setting> {};

TEST_P(WriterSettingTest, DmcFileIsTheEncoderByteStream) {
  const Setting& s = GetParam();
  open_source(400000, s.channels, s.rate);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(write(false, s.params, s.model_output, &bytes), nullptr);
  // The engine reads the same current source again, so the source has to stay open after the
  // writer is done.
  std::vector<uint8_t> expected = engine_dmc_bytes(s.params);
  ASSERT_GT(expected.size(), static_cast<size_t>(kDmcChunkBytes));  // more than one chunk
  EXPECT_EQ(bytes, expected);
}

TEST_P(WriterSettingTest, WavFileReadsBackAsTheModelRendering) {
  const Setting& s = GetParam();
  open_source(400000, s.channels, s.rate);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(write(true, s.params, s.model_output, &bytes), nullptr);
  std::vector<int16_t> expected = engine_samples(s.params, s.model_output);
  ASSERT_GT(expected.size(), static_cast<size_t>(kWavChunkSamples));

  // Reading back through a second source slot leaves the current source alone and checks the
  // header and the samples together, as the reader has to accept the file first.
  SourceFile* back = staging_source();
  ASSERT_TRUE(source_open(back, kOutput)) << back->message;
  // The output is 44100 Hz mono whatever went in; the Stereo22050 row, for one, changes both the
  // rate and the channel count.
  EXPECT_EQ(back->sample_rate, 44100u);
  EXPECT_EQ(back->channels, 1);
  ASSERT_EQ(back->sample_count, static_cast<int32_t>(expected.size()));
  std::vector<int16_t> read_back(expected.size());
  for (size_t i = 0; i < read_back.size(); i++) read_back[i] = source_sample(back, static_cast<int32_t>(i));
  // source_sample returns a sample even when a read goes wrong, so the flag has to be checked once
  // the loop has touched every sample.
  EXPECT_FALSE(back->failed);
  EXPECT_EQ(read_back, expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, WriterSettingTest, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& info) { return info.param.name; });

TEST_F(WriterTest, BitReverseMirrorsEveryDmcByte) {
  open_source(20000);
  RenderParams plain = render_params_defaults(), mirrored = plain;
  mirrored.bit_reverse = true;
  std::vector<uint8_t> a, b;
  ASSERT_EQ(write(false, plain, true, &a), nullptr);
  ASSERT_EQ(write(false, mirrored, true, &b), nullptr);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    // Bit 0 moves to bit 7, bit 1 to bit 6 and so on. A byte of 0x13 has bits 0, 1 and 4 set and
    // gives 0x80 | 0x40 | 0x08 = 0xC8.
    uint8_t m = 0;
    for (int bit = 0; bit < 8; bit++)
      if (a[i] & (1 << bit)) m = static_cast<uint8_t>(m | (0x80 >> bit));
    ASSERT_EQ(b[i], m) << "byte " << i;
  }
  // The model plays the mirrored bytes, so the rendering differs too.
  std::vector<uint8_t> wav_a, wav_b;
  ASSERT_EQ(write(true, plain, true, &wav_a), nullptr);
  ASSERT_EQ(write(true, mirrored, true, &wav_b), nullptr);
  EXPECT_NE(wav_a, wav_b);
}

TEST_F(WriterTest, NineBitsMakeTwoBytes) {
  RenderParams params = render_params_defaults();
  int32_t frames = 0;
  // The loop ends as soon as a length gives 9 bits, so the source left open is the matching one
  // and the write below uses it. Nine bits need (9 + 7) / 8 = 2 bytes.
  for (int32_t f = 1; f < 40 && frames == 0; f++) {
    open_source(f);
    if (set_up(current_source(), params).total_bits == 9) frames = f;
  }
  ASSERT_GT(frames, 0);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(write(false, params, true, &bytes), nullptr);
  EXPECT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes, engine_dmc_bytes(params));
}

TEST_F(WriterTest, FiveThousandBytesGoOutAs4096And904WithReportsBeforeEach) {
  int32_t frames = frames_for_dmc_bytes(5000);
  ASSERT_GT(frames, 0);
  open_source(frames);
  std::vector<int32_t> permille_at_write;
  // The callback samples the progress at the moment of each platform write, so the list shows both
  // how many writes there were and what had been reported before them.
  watch_writes([&](int) { permille_at_write.push_back(g_conversion_counters.progress_permille.load()); });
  start();
  EXPECT_EQ(run_writer(false), nullptr);
  // The 4096 went out in one write after a report of 0; the 904 wait in the buffer
  // after a report of 4096/5000.
  EXPECT_EQ(permille_at_write, std::vector<int32_t>{0});
  EXPECT_EQ(file_.count, 904u);
  // Integer division drops the fraction: 4096000 / 5000 is 819.2, reported as 819. This has to be
  // checked before the close, which sends out the remaining 904 bytes.
  EXPECT_EQ(g_conversion_counters.progress_permille.load(), 4096 * 1000 / 5000);
  EXPECT_TRUE(file_close(&file_));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(memfs_get(kOutput, &bytes));
  EXPECT_EQ(bytes.size(), 5000u);
  EXPECT_EQ(bytes, engine_dmc_bytes(render_params_defaults()));
}

TEST_F(WriterTest, WavHeaderFor44101Samples) {
  open_source(44100);
  RenderParams params = render_params_defaults();
  ASSERT_EQ(set_up(current_source(), params).total_out, 44101);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(write(true, params, true, &bytes), nullptr);
  // 44 header bytes and two bytes for each of the 44101 samples: 44 + 88202 = 88246.
  ASSERT_EQ(bytes.size(), 88246u);
  // The RIFF size leaves out its own first 8 bytes, so it is 88246 - 8 = 88238, while the data
  // size counts the samples alone.
  const uint8_t expected[44] = {'R',  'I',  'F',  'F', 0xAE, 0x58, 0x01, 0x00,  // 88238
                                'W',  'A',  'V',  'E', 'f',  'm',  't',  ' ',  16,   0,    0,    0,
                                1,    0,    1,    0,   0x44, 0xAC, 0,    0,                              // 44100
                                0x88, 0x58, 0x01, 0,                                                     // 88200
                                2,    0,    16,   0,   'd',  'a',  't',  'a',  0x8A, 0x58, 0x01, 0x00};  // 88202
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44), std::vector<uint8_t>(expected, expected + 44));
}

TEST_F(WriterTest, WavChunksEachGoOutInOneWriteAfterTheBufferedHeader) {
  open_source(44100);  // 44101 samples: ten chunks of 4096 and one of 3141
  start();
  memfs_reset_counts();
  EXPECT_EQ(run_writer(true), nullptr);
  // One write flushes the header and eleven carry the chunks. The last chunk, 3141 samples or 6282
  // bytes, also goes straight out, so nothing is left for the close to write.
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 1 + 11);
  EXPECT_EQ(file_.count, 0u);
  EXPECT_TRUE(file_close(&file_));
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 12);
}

TEST_F(WriterTest, WavHeaderStaysBufferedUntilTheFirstChunk) {
  open_source(100);  // 102 samples: one short chunk
  start();
  memfs_reset_counts();
  EXPECT_EQ(run_writer(true), nullptr);
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 0);
  // The header and 102 samples of two bytes sit in the buffer together, 248 bytes that the close
  // sends in a single write.
  EXPECT_EQ(file_.count, 44u + 204u);
  EXPECT_TRUE(file_close(&file_));
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 1);
}

TEST_F(WriterTest, FailedHeaderFlushFailsTheFirstChunkEvenThoughTheChunkReachedTheFile) {
  open_source(10000);
  start();
  memfs_reset_counts();
  memfs_fail(MemFsCall::Write, 1);  // the header's flush
  EXPECT_STREQ(run_writer(true), kTextCannotWrite);
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 2);  // stopped right after the first chunk
  // The failure sticks to the file: the close reports it although the write after it worked.
  EXPECT_FALSE(file_close(&file_));
}

TEST_F(WriterTest, NothingToRenderWritesNoDmcBytesAndAnEmptyWav) {
  // No source open: no frames, no bits.
  RenderParams params = render_params_defaults();
  std::vector<uint8_t> bytes;
  EXPECT_EQ(write(false, params, true, &bytes), nullptr);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(write(true, params, true, &bytes), nullptr);
  ASSERT_EQ(bytes.size(), 44u);
  // With no samples the RIFF size is only the 36 header bytes that follow it, and the data size at
  // offset 40 is zero.
  EXPECT_EQ(bytes[4], 36);
  EXPECT_EQ(bytes[40], 0);
}

// chunks_before_cancel is the number of chunks that get through. The failed-write test uses the
// same number for the chunks written before the one that fails.
struct ChunkCase {
  bool wav;
  int chunks_before_cancel;
};

class WriterChunkTest : public WriterTest, public ::testing::WithParamInterface<ChunkCase> {
 protected:
  // 20000 dmc bytes (five chunks) and 26000-odd model samples (seven chunks).
  void SetUp() override {
    // The memory world must exist before a source can be opened in it.
    WriterTest::SetUp();
    // 20000 bytes are four chunks of 4096 and a last one of 3616, so the .dmc case with four
    // chunks stops just before the short one.
    open_source(frames_for_dmc_bytes(20000));
  }
  int chunk_bytes() const { return GetParam().wav ? 2 * kWavChunkSamples : kDmcChunkBytes; }
};

TEST_P(WriterChunkTest, CancelBeforeAnyChunkStopsThere) {
  int k = GetParam().chunks_before_cancel;
  bool wav = GetParam().wav;
  // Chunk writes are platform writes 1.. for the .dmc; for the .wav the header's
  // flush comes first.
  int first_chunk_write = wav ? 2 : 1;
  // With no chunk allowed through there is no earlier write to hook, so the cancel is requested
  // before the writer starts.
  if (k == 0) conversion_request_cancel();
  watch_writes([&](int n) {
    // Cancels during the write of chunk k, which still completes; the writer notices before the
    // next one. For a .wav with k = 3 that is write 4, after the header's flush and two chunks.
    if (n == first_chunk_write + k - 1) conversion_request_cancel();
  });
  std::vector<uint8_t> bytes;
  EXPECT_STREQ(write(wav, render_params_defaults(), true, &bytes), kTextCancelled);
  size_t header = wav ? kWavHeaderBytes : 0;
  // Cancelling is not a file error, so the close still flushes a waiting header: a .wav cancelled
  // before its first chunk is 44 bytes long.
  EXPECT_EQ(bytes.size(), header + static_cast<size_t>(k) * static_cast<size_t>(chunk_bytes()));
}

TEST_P(WriterChunkTest, FailedChunkWriteStopsTheWriter) {
  int k = GetParam().chunks_before_cancel;
  bool wav = GetParam().wav;
  memfs_reset_counts();
  // The first k chunks succeed and the next fails. For a .wav with k = 3 that is write 5: the
  // header's flush, three good chunks, then the failure.
  int failing = (wav ? 2 : 1) + k;
  memfs_fail(MemFsCall::Write, failing);
  start();
  EXPECT_STREQ(run_writer(wav), kTextCannotWrite);
  // The count equals the failing write's number, so the writer attempted nothing after it.
  EXPECT_EQ(memfs_calls(MemFsCall::Write), failing);
  EXPECT_FALSE(file_close(&file_));
}

INSTANTIATE_TEST_SUITE_P(Chunks, WriterChunkTest,
                         ::testing::Values(ChunkCase{false, 0}, ChunkCase{false, 1}, ChunkCase{false, 2},
                                           ChunkCase{false, 3}, ChunkCase{false, 4}, ChunkCase{true, 0},
                                           ChunkCase{true, 1}, ChunkCase{true, 3}, ChunkCase{true, 5}),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) {
                           return std::string(info.param.wav ? "Wav" : "Dmc") + "After" +
                                  std::to_string(info.param.chunks_before_cancel);
                         });

struct ReadFailureCase {
  const char* name;
  bool wav;
  int reads_that_work;  // of the source's file, after the open; a 16-bit page is one read
};

class WriterReadFailureTest : public WriterTest, public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(WriterReadFailureTest, SourceReadFailureStopsBeforeTheChunkIsWritten) {
  const ReadFailureCase& c = GetParam();
  model_threads_set(1);  // chunk by chunk; the parallel path has its own tests
  open_source(400000);   // two cache pages and more
  RenderParams params = render_params_defaults();
  // Both expectations are computed before the failure is armed, because the engine helpers read
  // the same source file.
  std::vector<uint8_t> expected_dmc = engine_dmc_bytes(params);
  std::vector<uint8_t> expected_wav = le16_bytes(engine_samples(params, true));
  source_open(current_source(), kInput);  // fresh: engine_* has read it already
  // Read calls are numbered from the start of the count, so the calls made so far are added. After
  // 10 reads, with one more allowed to work, the failure begins at read 12.
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + c.reads_that_work + 1, -1);
  std::vector<uint8_t> bytes;
  EXPECT_STREQ(write(c.wav, params, true, &bytes), kTextSourceReadFailed);
  EXPECT_TRUE(current_source()->failed);
  size_t header = c.wav ? kWavHeaderBytes : 0;
  size_t chunk = c.wav ? 2 * kWavChunkSamples : kDmcChunkBytes;
  ASSERT_GE(bytes.size(), header);
  size_t body = bytes.size() - header;
  EXPECT_EQ(body % chunk, 0u) << "only whole chunks from before the failure";
  const std::vector<uint8_t>& expected = c.wav ? expected_wav : expected_dmc;
  // Strictly shorter than the full rendering, so a writer that ignored the failure and ran to the
  // end would not pass.
  ASSERT_LT(body, expected.size());
  EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(header), bytes.end(), expected.begin()));
  if (c.reads_that_work == 0) {
    EXPECT_EQ(body, 0u);
  } else {
    // The first page holds enough frames for at least one whole chunk, which must have been
    // written before the second page was needed.
    EXPECT_GT(body, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, WriterReadFailureTest,
                         ::testing::Values(ReadFailureCase{"DmcFirstFill", false, 0},
                                           ReadFailureCase{"DmcSecondPage", false, 1},
                                           ReadFailureCase{"WavFirstFill", true, 0},
                                           ReadFailureCase{"WavSecondPage", true, 1}),
                         [](const ::testing::TestParamInfo<ReadFailureCase>& info) { return info.param.name; });

}  // namespace
