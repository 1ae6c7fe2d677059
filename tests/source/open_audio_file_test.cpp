/*
 * Follows a file from open_audio_file into the current source, by way of a second, staging slot. A
 * file is opened in staging first; on success the preview is stopped, the slots trade caches and
 * the staged source becomes current, while on failure the current one stays as it was. The hooks
 * write to a shared event list, so the tests can check the order of these steps as well as the
 * outcome. Further tests cover slot start and release, and how a path becomes a base name.
 */
#include "source/open_audio_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/source_file.h"
#include "tests/source/slot_checks.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/wav_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Shared by the hooks and the tests. A test that opens more than one file clears it in between to
// see only the later events.
std::vector<std::string> g_events;
std::string g_error;

void show_error(const char* text) {
  g_events.push_back("error");
  g_error = text;
}
// Notes whether the current source has samples at the moment of the call, which tells a stop
// before the replacement from one after it.
void stop_preview() {
  // The current source must still be open when the preview is stopped.
  g_events.push_back(std::string("stop:") + (current_source()->sample_count ? "open" : "empty"));
}
void source_changed() { g_events.push_back("changed"); }

Bytes wav(uint16_t channels, uint32_t rate, int frames) {
  WavFormat f;
  f.channels = channels;
  f.sample_rate = rate;
  std::vector<int16_t> s(frames * channels);
  // The value names both the layout and the position: sample 3 is 1003 in a mono file and 2003 in
  // a stereo one, so a read from the wrong file or a stale cache shows.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i + channels * 1000);
  return wav_simple(f, wav_pcm16(s));
}

class OpenAudioFile : public ::testing::Test {
 protected:
  // The memory file system comes first and, in TearDown, goes last: the sources must close their
  // files through it before the handles are counted.
  void SetUp() override {
    memfs_install();
    source_slots_init();
    ASSERT_TRUE(source_preallocate_caches());
    OpenAudioHooks hooks = {show_error, stop_preview, source_changed};
    open_audio_file_set_hooks(&hooks);
    g_events.clear();
    g_error.clear();
  }
  void TearDown() override {
    open_audio_file_set_hooks(nullptr);
    release_sources();
    EXPECT_EQ(memfs_open_handles(), 0);
    memfs_uninstall();
  }
};

TEST_F(OpenAudioFile, SuccessMovesTheStagedSourceAndSwapsCaches) {
  memfs_put("/mem/one.wav", wav(1, 8000, 10));
  // Remembered to follow the two buffers. The first open exchanges them between the slots and the
  // second puts them back, so no buffer is lost or shared.
  int16_t* current_cache = current_source()->cache;
  int16_t* staging_cache = staging_source()->cache;
  ASSERT_TRUE(open_audio_file("/mem/one.wav"));
  // The stop hook runs even when nothing was open yet.
  EXPECT_EQ((std::vector<std::string>{"stop:empty", "changed"}), g_events);
  SourceFile* cur = current_source();
  EXPECT_EQ(cur->sample_count, 10);
  EXPECT_EQ(cur->sample_rate, 8000u);
  EXPECT_EQ(cur->cache, staging_cache);
  EXPECT_EQ(staging_source()->cache, current_cache);
  EXPECT_EQ(staging_source()->sample_count, 0);
  EXPECT_EQ(staging_source()->file.handle, kNoFile);
  EXPECT_EQ(staging_source()->read_buffer, nullptr);
  EXPECT_EQ(staging_source()->page_start[0], -1);
  EXPECT_EQ(source_sample(cur, 3), 1003);
  EXPECT_STREQ(source_base_name(), "one");

  // A second file replaces the first, which is closed only after the stop.
  g_events.clear();
  memfs_put("/mem/two.wav", wav(2, 96000, 20));
  ASSERT_TRUE(open_audio_file("/mem/two.wav"));
  EXPECT_EQ((std::vector<std::string>{"stop:open", "changed"}), g_events);
  EXPECT_FALSE(memfs_is_open("/mem/one.wav"));
  EXPECT_TRUE(memfs_is_open("/mem/two.wav"));
  EXPECT_EQ(memfs_open_handles(), 1);
  EXPECT_EQ(current_source()->channels, 2);
  EXPECT_EQ(current_source()->cache, current_cache);
  EXPECT_EQ(staging_source()->cache, staging_cache);
  EXPECT_EQ(source_sample(current_source(), 3), 2003);
  EXPECT_STREQ(source_base_name(), "two");
  // The emptied staging slot keeps the moved source's rate and layout, as a
  // closed slot does.
  EXPECT_EQ(staging_source()->sample_rate, 96000u);
  EXPECT_EQ(staging_source()->channels, 2);
  EXPECT_EQ(staging_source()->decoded_block, kNoBlock);
  EXPECT_EQ(staging_source()->page_start[1], -1);
}

TEST_F(OpenAudioFile, FailureShowsTheTextAndLeavesTheCurrentSource) {
  memfs_put("/mem/good.wav", wav(1, 44100, 10));
  ASSERT_TRUE(open_audio_file("/mem/good.wav"));
  // One sample is read before the failed open and another after it, so the old source has to stay
  // readable and not merely look open.
  EXPECT_EQ(source_sample(current_source(), 2), 1002);
  g_events.clear();
  memfs_put("/mem/notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'});
  EXPECT_FALSE(open_audio_file("/mem/notes.txt"));
  // No "stop" event: a file that can't be opened must not interrupt the preview.
  EXPECT_EQ((std::vector<std::string>{"error"}), g_events);
  EXPECT_EQ(g_error, "malformed wave file");
  EXPECT_EQ(current_source()->sample_count, 10);
  EXPECT_EQ(source_sample(current_source(), 5), 1005);
  EXPECT_TRUE(memfs_is_open("/mem/good.wav"));
  EXPECT_STREQ(source_base_name(), "good");
  EXPECT_EQ(staging_source()->sample_count, 0);
  // The failed slot keeps its cache for the next attempt.
  EXPECT_NE(staging_source()->cache, nullptr);

  g_events.clear();
  EXPECT_FALSE(open_audio_file("/mem/missing.wav"));
  EXPECT_EQ(g_error, "cannot open file");
}

TEST_F(OpenAudioFile, WorksWithoutHooks) {
  // Both outcomes are tried, since success and failure call different hooks.
  open_audio_file_set_hooks(nullptr);
  memfs_put("/mem/x.wav", wav(1, 44100, 4));
  EXPECT_TRUE(open_audio_file("/mem/x.wav"));
  EXPECT_FALSE(open_audio_file("/mem/y.wav"));
  EXPECT_TRUE(g_events.empty());
}

TEST_F(OpenAudioFile, SourceSlotsInitGivesTheStartState) {
  memfs_put("/mem/x.wav", wav(2, 8000, 4));
  ASSERT_TRUE(open_audio_file("/mem/x.wav"));
  // Called with a source still open: it has to close that file too, as the handle count below
  // shows.
  source_slots_init();
  for (SourceFile* s : {current_source(), staging_source()}) expect_start_state(s);
  EXPECT_EQ(memfs_open_handles(), 0);
}

TEST_F(OpenAudioFile, ReleaseSourcesTwiceIsHarmless) {
  memfs_put("/mem/x.wav", wav(1, 8000, 4));
  ASSERT_TRUE(open_audio_file("/mem/x.wav"));
  release_sources();
  // The first call has already closed the file and dropped the caches, so the second must cope
  // with empty slots.
  release_sources();
  EXPECT_EQ(current_source()->cache, nullptr);
  EXPECT_EQ(current_source()->sample_count, 0);
  EXPECT_EQ(memfs_open_handles(), 0);
  // And a source opens again without preallocated caches.
  EXPECT_TRUE(open_audio_file("/mem/x.wav"));
  EXPECT_NE(current_source()->cache, nullptr);
}

std::string japanese(int characters) {
  std::string text;
  // Starts with the same character whatever the length, so a shorter result is an exact prefix of
  // a longer one and can serve as the expected cut.
  for (int i = 0; i < characters; ++i) text += i % 2 ? "本" : "日";
  return text;
}

TEST(SourceBaseName, Rules) {
  const std::string seventy_five(75, 'n');
  // The order of steps shows in the expected names. The directory goes first, with either slash,
  // then the rest is cut to 70 bytes, and only then is the last dot and what follows removed. So
  // 60 'a', a dot and 20 'b' are cut to 60 'a', the dot and 9 'b', which leaves just the 'a's. A
  // cut never splits a character: 23 of three bytes make 69, and a 24th would need 72.
  const struct {
    std::string path, want;
  } cases[] = {
      {"D:\\samples\\drum.loop.wav", "drum.loop"},
      {"/home/me/kick.wav", "kick"},
      {"C:\\mixed/dirs\\snare.WAV", "snare"},
      {"noextension", "noextension"},
      {"dir.with.dots\\plain", "plain"},
      {"a/b.c/", ""},
      {".wav", ""},
      {"name.", "name"},
      {seventy_five + ".wav", std::string(70, 'n')},
      {std::string(60, 'a') + "." + std::string(20, 'b') + ".wav", std::string(60, 'a')},
      {std::string(69, 'c') + ".wav", std::string(69, 'c')},
      {std::string(70, 'd') + ".wav", std::string(70, 'd')},
      {"x:\\" + std::string(68, 'e') + ".wav", std::string(68, 'e')},
      // UTF-8: three bytes a character, the 70th byte inside the 24th one.
      {"/u/日本.wav", "日本"},
      {japanese(30) + ".wav", japanese(23)},
      {std::string(1, 'f') + japanese(30), std::string(1, 'f') + japanese(23)},
      {std::string(2, 'g') + japanese(30), std::string(2, 'g') + japanese(22)},
  };
  for (const auto& c : cases) {
    // The name is kept between calls, so the cases that expect an empty name also show that the
    // previous one is cleared.
    source_set_base_name(c.path.c_str());
    EXPECT_EQ(source_base_name(), c.want) << c.path;
  }
}

}  // namespace
