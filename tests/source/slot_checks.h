#pragma once
// The state of an empty slot as the process starts with it.
#include <gtest/gtest.h>

#include "source/source_file.h"

inline void expect_start_state(const SourceFile* s) {
  EXPECT_EQ(s->sample_count, 0);
  EXPECT_EQ(s->sample_rate, 44100u);
  EXPECT_EQ(s->channels, 1);
  EXPECT_EQ(s->decoded_block, kNoBlock);
  EXPECT_EQ(s->page_start[0], -1);
  EXPECT_EQ(s->page_start[1], -1);
  EXPECT_EQ(s->page_count[0], 0);
  EXPECT_EQ(s->page_count[1], 0);
  EXPECT_EQ(s->next_victim, 0);
  EXPECT_EQ(s->failed, 0);
  EXPECT_EQ(s->cache, nullptr);
  EXPECT_EQ(s->file.handle, kNoFile);
  EXPECT_EQ(s->acm_stream, nullptr);
  EXPECT_EQ(s->read_buffer, nullptr);
}
