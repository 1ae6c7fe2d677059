// The wave panel's numbers, without its window: the modelled output's columns lie
// within the span it renders, on the source's time line.
#include "app/wave_columns.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/render_setup.h"
#include "engine/render_state.h"
#include "source/source_file.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/wav_builder.h"

namespace {

// Renders four spans of one source and checks, column by column, that the summary holds output
// exactly where the span lies.
TEST(WaveColumns, TheOutputLiesWithinItsSpan) {
  constexpr int32_t kFrames = 44100;
  std::vector<int16_t> samples(kFrames);
  // Each half wave lasts 100 frames at full level, so the source has no silent stretch that could
  // leave a column without signal.
  for (int32_t i = 0; i < kFrames; ++i) samples[static_cast<size_t>(i)] = (i / 100) % 2 ? 12000 : -12000;
  // The in-memory files must be in place before source_open looks up the path, and stay until the
  // source is released.
  memfs_install();
  memfs_put("/mem/square.wav", wav_simple(WavFormat{}, wav_pcm16(samples)));
  SourceFile source{};
  source_init_slot(&source);
  ASSERT_TRUE(source_open(&source, "/mem/square.wav"));
  struct Span {
    int32_t first, end;
  };
  for (const Span span : {Span{0, kFrames}, Span{11025, 22050}, Span{30000, kFrames}, Span{0, 5000}}) {
    SCOPED_TRACE(testing::Message() << "span " << span.first << ".." << span.end);
    RenderParams params = kRenderParamsDefaults;
    params.span_first = span.first;
    params.span_end = span.end;
    RenderState state;
    render_state_init(&state);
    render_setup(&state, &source, &params, true);
    WaveColumns columns;
    // The total passed is the source's length, not the span's, so Span{11025, 22050} starts a
    // quarter of the way along instead of at column 0.
    ASSERT_TRUE(summarise_rendering(&state, kFrames, &columns, WaveProgress{}));
    // The span's end is exclusive: for 11025..22050 the last frame rendered is 22049, and its
    // column is the last one expected to be filled.
    const int32_t from = wave_column_of(span.first, kFrames), to = wave_column_of(span.end - 1, kFrames);
    for (int32_t c = 0; c < kWaveColumns; ++c) EXPECT_EQ(columns.has[c], c >= from && c <= to) << "column " << c;
  }
  source_release(&source);
  memfs_uninstall();
}

}  // namespace
