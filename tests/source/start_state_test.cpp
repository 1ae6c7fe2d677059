// Runs alone in its binary, so it sees the process start state untouched.
#include <gtest/gtest.h>

#include "source/open_audio_file.h"
#include "source/source_file.h"
#include "tests/source/slot_checks.h"

namespace {

TEST(SourceStartState, SlotsAndBaseNameBeforeAnyCall) {
  EXPECT_STREQ(source_base_name(), "audio");
  ASSERT_NE(current_source(), staging_source());
  for (SourceFile* s : {current_source(), staging_source()}) {
    // Checked before the preallocation, which gives both slots a cache while the start state
    // demands none.
    expect_start_state(s);
    // A slot never opened has no samples, so index 0 is out of range: it answers 0 and is no
    // failure.
    EXPECT_EQ(source_sample(s, 0), 0);
    EXPECT_EQ(s->failed, 0);
  }
  ASSERT_TRUE(source_preallocate_caches());
  int16_t* cache = current_source()->cache;
  EXPECT_NE(cache, nullptr);
  EXPECT_NE(staging_source()->cache, nullptr);
  ASSERT_TRUE(source_preallocate_caches());
  EXPECT_EQ(current_source()->cache, cache) << "a slot that has a cache keeps it";
  release_sources();
  EXPECT_EQ(current_source()->cache, nullptr);
}

}  // namespace
