// The trellis encoder on render states over real sources, and the output model
// taking its bytes from it.
#include "engine/trellis_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/conditioning.h"
#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/render_setup.h"
#include "source/source_file.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/wav_builder.h"
#include "tests/engine/trellis/trellis_reference.h"

namespace {

class TrellisEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memfs_install();
    for (SourceFile* slot : {&first_, &second_}) {
      *slot = SourceFile{};
      slot->decoded_block = kNoBlock;
      slot->page_start[0] = slot->page_start[1] = -1;
    }
  }
  void TearDown() override {
    source_release(&first_);
    source_release(&second_);
    EXPECT_EQ(memfs_open_handles(), 0);
    memfs_uninstall();
  }

  SourceFile* open(SourceFile* slot, const std::vector<int16_t>& samples, uint16_t channels = 1,
                   uint32_t rate = 44100) {
    const std::string path = slot == &first_ ? "/mem/a.wav" : "/mem/b.wav";
    WavFormat format;
    format.channels = channels;
    format.sample_rate = rate;
    memfs_put(path, wav_simple(format, wav_pcm16(samples)));
    EXPECT_TRUE(source_open(slot, path.c_str()));
    return slot;
  }
  // Two sources of the same samples, for two passes side by side.
  void open_both(const std::vector<int16_t>& samples, uint16_t channels = 1, uint32_t rate = 44100) {
    open(&first_, samples, channels, rate);
    open(&second_, samples, channels, rate);
  }

  static RenderState setup(SourceFile* source, const RenderParams& params = kRenderParamsDefaults,
                           bool model_output = true) {
    RenderState state;
    render_state_init(&state);
    render_setup(&state, source, &params, model_output);
    return state;
  }

  SourceFile first_{};
  SourceFile second_{};
};

std::vector<int16_t> music(int32_t frames, uint32_t seed, double amplitude = 14000) {
  std::vector<int16_t> out(static_cast<size_t>(frames));
  uint32_t noise = seed;
  for (int32_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = i / 44100.0;
    const double v = 0.6 * std::sin(2 * std::numbers::pi * 330 * t) + 0.25 * std::sin(2 * std::numbers::pi * 2750 * t) +
                     0.15 * (static_cast<double>(noise >> 16) / 32768.0 - 1.0);
    out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v * amplitude));
  }
  return out;
}

// The targets of every bit, read on a state of their own: conditioned_at at
// bit i's position i x step.
std::vector<int32_t> targets_of(RenderState state) {
  std::vector<int32_t> targets;
  for (int32_t i = 0; i < state.total_bits; ++i)
    targets.push_back(conditioned_at(&state, state.step * static_cast<uint64_t>(i)));
  return targets;
}

std::vector<uint8_t> played_bits(const std::vector<uint8_t>& bytes, bool mirrored) {
  std::vector<uint8_t> bits;
  for (uint8_t byte : bytes) {
    const uint8_t played = mirrored ? reverse_bits(byte) : byte;
    for (int32_t i = 0; i < 8; ++i) bits.push_back(static_cast<uint8_t>((played >> i) & 1));
  }
  return bits;
}

std::vector<uint8_t> trellis_stream(RenderState* state, int64_t bytes, int32_t delay = kTrellisDefaultDelay) {
  auto encoder = std::make_unique<TrellisEncoder>();
  trellis_encoder_start(encoder.get(), state, delay);
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  trellis_encode_bytes(encoder.get(), out.data(), static_cast<int32_t>(bytes));
  return out;
}

int64_t stream_bytes(const RenderState& state) { return (int64_t{state.total_bits} + 7) / 8; }

TEST_F(TrellisEncoderTest, SearchesTheGreedyEncodersTargetsAndFillsLikeIt) {
  RenderParams settings[3] = {kRenderParamsDefaults, kRenderParamsDefaults, kRenderParamsDefaults};
  settings[1].amp = 250;
  settings[1].pitch = -37;
  settings[1].low = 4;
  settings[1].high = -6;
  settings[1].encode = 9;
  settings[2].pitch = 240;
  settings[2].encode = 0;  // about 30 frames a bit: the filters see the frames between
  settings[2].mid = -5;
  for (const RenderParams& params : settings) {
    for (uint16_t channels : {1, 2}) {
      for (int32_t frames : {1, 2, 7, 13, 100, 2917}) {
        SCOPED_TRACE("frames " + std::to_string(frames) + " channels " + std::to_string(channels) + " amp " +
                     std::to_string(params.amp));
        source_release(&first_);
        source_release(&second_);
        open_both(music(frames * channels, static_cast<uint32_t>(frames)), channels, 32000);
        RenderState state = setup(&first_, params);
        ASSERT_GE(state.total_bits, 1);
        const std::vector<int32_t> targets = targets_of(setup(&second_, params));
        const std::vector<uint8_t> bits = played_bits(trellis_stream(&state, stream_bytes(state)), false);
        ASSERT_EQ(bits.size(), static_cast<size_t>(8 * stream_bytes(state)));
        // The source's bits: exact for inputs within the delay.
        const std::vector<uint8_t> searched(bits.begin(), bits.begin() + state.total_bits);
        if (state.total_bits <= 16) {
          EXPECT_EQ(searched, exhaustive_bits(targets));
        }
        EXPECT_LE(squared_error_double(targets, searched), squared_error_double(targets, greedy_bits(targets)));
        // The fill: from the level the path ends at, back to the centre.
        const std::vector<int32_t> levels = levels_of(bits);
        for (size_t i = static_cast<size_t>(state.total_bits); i < bits.size(); ++i)
          EXPECT_EQ(bits[i], levels[i - 1] < 64 ? 1 : 0) << "bit " << i;
      }
    }
  }
}

TEST_F(TrellisEncoderTest, SilenceAndFullScaleGiveTheGreedyBytes) {
  const std::vector<int16_t> sources[] = {std::vector<int16_t>(100, 0), std::vector<int16_t>(100, 32767)};
  for (const std::vector<int16_t>& samples : sources) {
    source_release(&first_);
    source_release(&second_);
    open_both(samples);
    RenderState trellis_state = setup(&first_);
    RenderState greedy_state = setup(&second_);
    std::vector<uint8_t> greedy(static_cast<size_t>(stream_bytes(greedy_state)));
    for (uint8_t& b : greedy) b = encode_byte(&greedy_state);
    EXPECT_EQ(trellis_stream(&trellis_state, stream_bytes(trellis_state)), greedy) << samples[0];
  }
}

// A held sample is heard on the DAC curve: the counter settles between the two
// levels whose curve values bracket it, not at the level the straight line
// gives (-32768 is level 0 on the line, but the curve's steps are taller at
// the bottom, so the counter stays above the floor).
TEST_F(TrellisEncoderTest, AHeldSampleSettlesWhereTheCurveSoundsIt) {
  for (const int16_t sample : {-32768, -20000, -3000, 9000, 25000}) {
    SCOPED_TRACE(sample);
    source_release(&first_);
    open(&first_, std::vector<int16_t>(400, sample));
    RenderState state = setup(&first_);
    const std::vector<uint8_t> bits = played_bits(trellis_stream(&state, stream_bytes(state)), false);
    const std::vector<int32_t> levels = levels_of(bits);
    const int64_t target = int64_t{sample} * 256;
    int32_t below = 0;  // the highest even level that sounds at or below the sample
    while (below + 2 <= 126 && heard_value(below + 2) <= target) below += 2;
    for (int32_t i = 100; i < state.total_bits; ++i) {
      EXPECT_GE(levels[static_cast<size_t>(i)], below - 2) << "bit " << i;
      EXPECT_LE(levels[static_cast<size_t>(i)], below + 4) << "bit " << i;
    }
  }
  // The straight line would hold -32768 at the floor; the curve holds it higher.
  int32_t floor_sound = 0;
  while (heard_value(floor_sound + 2) <= -(1 << 23)) floor_sound += 2;
  EXPECT_GT(floor_sound, 0);
}

TEST_F(TrellisEncoderTest, BitReverseMirrorsEveryStoredByte) {
  open_both(music(5000, 3));
  RenderParams reversed = kRenderParamsDefaults;
  reversed.bit_reverse = true;
  RenderState plain = setup(&first_);
  RenderState mirrored = setup(&second_, reversed);
  const std::vector<uint8_t> a = trellis_stream(&plain, stream_bytes(plain) + 3);
  const std::vector<uint8_t> b = trellis_stream(&mirrored, stream_bytes(mirrored) + 3);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(reverse_bits(a[i]), b[i]) << i;
}

TEST_F(TrellisEncoderTest, BytesPastTheEndAreFillOnly) {
  bool whole_bytes = false;
  for (int32_t frames = 3000; frames < 3012; ++frames) {
    source_release(&first_);
    open(&first_, music(frames, 9, 30000));
    RenderState state = setup(&first_);
    whole_bytes |= state.total_bits % 8 == 0;  // the fill starts with a byte of its own
    const int64_t n = stream_bytes(state);
    const std::vector<uint8_t> bits = played_bits(trellis_stream(&state, n + 40), false);
    const std::vector<int32_t> levels = levels_of(bits);
    for (size_t i = static_cast<size_t>(state.total_bits); i < bits.size(); ++i)
      ASSERT_EQ(bits[i], levels[i - 1] < 64 ? 1 : 0) << "frames " << frames << " bit " << i;
    EXPECT_TRUE(levels.back() == 64 || levels.back() == 62);  // at the centre long before
  }
  EXPECT_TRUE(whole_bytes);
}

TEST_F(TrellisEncoderTest, BeatsGreedyOnMusic) {
  open_both(music(44100, 17));
  RenderState trellis_state = setup(&first_);
  const std::vector<int32_t> targets = targets_of(setup(&second_));
  const std::vector<uint8_t> bits = played_bits(trellis_stream(&trellis_state, stream_bytes(trellis_state)), false);
  const std::vector<uint8_t> searched(bits.begin(), bits.begin() + trellis_state.total_bits);
  EXPECT_LT(squared_error_double(targets, searched), squared_error_double(targets, greedy_bits(targets)));
}

// A drum-like clip: a loud hit at the start that decays into a quiet tail, as a
// kick or a snare sample ends.
std::vector<int16_t> decaying_hit(int32_t frames, uint32_t seed) {
  std::vector<int16_t> out(static_cast<size_t>(frames));
  uint32_t noise = seed;
  for (int32_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = i / 44100.0;
    const double v = std::exp(-t * 60) * (0.7 * std::sin(2 * std::numbers::pi * 90 * t) +
                                          0.3 * (static_cast<double>(noise >> 16) / 32768.0 - 1.0));
    out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v * 30000));
  }
  return out;
}

// An end level is reached within one step by the search, and the fill walks
// the rest: the last 64 bits of a quiet tail never run to an end of the
// counter's range and away from it again (a near full-scale thump), whatever
// the end level and whichever parity the bit count has. The heard search ends
// by the fill level when no end level is given.
TEST_F(TrellisEncoderTest, AnEndLevelMakesNoThumbInTheTail) {
  for (const bool heard : {false, true}) {
    for (const int32_t frames : {4410, 4411}) {
      for (const int32_t start : {64, 127}) {
        source_release(&first_);
        open(&first_, decaying_hit(frames, static_cast<uint32_t>(frames)));
        RenderParams params = kRenderParamsDefaults;
        params.start_level = start;
        for (int32_t end = 0; end < 128; ++end) {
          SCOPED_TRACE(std::string(heard ? "heard" : "trellis") + " frames " + std::to_string(frames) + " start " +
                       std::to_string(start) + " end " + std::to_string(end));
          RenderState state = setup(&first_, params);
          state.fill_level = end;
          auto encoder = std::make_unique<TrellisEncoder>();
          if (heard) {
            heard_encoder_start(encoder.get(), &state);
          } else {
            trellis_encoder_start(encoder.get(), &state);
          }
          if (!heard || end % 2 == 0) encoder->end_level = end;  // heard: half by the fill level alone
          std::vector<uint8_t> bytes(static_cast<size_t>(stream_bytes(state)));
          trellis_encode_bytes(encoder.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
          const std::vector<int32_t> levels = levels_of(played_bits(bytes, false), start);
          const int32_t last = levels[static_cast<size_t>(state.total_bits - 1)];
          EXPECT_LE(std::abs(last - end), 2) << "the search's end";
          for (int32_t i = state.total_bits - 64; i < state.total_bits; ++i) {
            const int32_t l = levels[static_cast<size_t>(i)];
            const bool rail = l <= 1 || l >= 126;
            ASSERT_FALSE(rail && std::abs(last - l) > 2)
                << "at the rail " << l << " at bit " << i << " of " << state.total_bits << ", ends at " << last;
          }
        }
      }
    }
  }
}

// The heard encoder lets the counter drift down during a loud tone; in the
// silence after it the counter comes back by the end level gradually, not in a
// walk over the last bits (a step the high-pass would not hide).
TEST_F(TrellisEncoderTest, TheHeardEncoderWalksBackBeforeTheEnd) {
  std::vector<int16_t> samples(40000, 0);
  for (int32_t i = 0; i < 20000; ++i)
    samples[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::lround(30000 * std::sin(i * 2 * std::numbers::pi * 3000 / 44100)));
  open(&first_, samples);
  RenderParams params = kRenderParamsDefaults;
  params.encode = params.decode = 8;
  RenderState state = setup(&first_, params);
  auto encoder = std::make_unique<TrellisEncoder>();
  heard_encoder_start(encoder.get(), &state);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream_bytes(state)));
  trellis_encode_bytes(encoder.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
  const std::vector<int32_t> levels = levels_of(played_bits(bytes, false));
  const int32_t bits = state.total_bits;
  int32_t lowest_in_tone = 127;
  for (int32_t i = bits / 4; i < bits / 2; ++i)
    lowest_in_tone = std::min(lowest_in_tone, levels[static_cast<size_t>(i)]);
  EXPECT_LT(lowest_in_tone, 50) << "the tone drives the counter down";
  for (int32_t i = bits - 64; i < bits; ++i)
    ASSERT_LE(std::abs(levels[static_cast<size_t>(i)] - 64), 4) << "bit " << i << " of " << bits;
}

// What the model plays of the heard encoder's bytes is nearer the source (the
// same high-pass, the volume set) than what it plays of the greedy encoder's,
// and the heard encoder on the portable kernel writes the same bytes.
TEST_F(TrellisEncoderTest, TheHeardEncoderSoundsNearerTheSource) {
  const std::vector<int16_t> samples = music(22050, 23);
  open_both(samples);
  RenderParams params = kRenderParamsDefaults;
  params.encode = params.decode = 8;
  RenderState heard_state = setup(&first_, params), portable_state = setup(&second_, params);
  const int64_t n = stream_bytes(heard_state);
  std::vector<uint8_t> heard(static_cast<size_t>(n)), portable(static_cast<size_t>(n));
  auto encoder = std::make_unique<TrellisEncoder>();
  heard_encoder_start(encoder.get(), &heard_state);
  trellis_encode_bytes(encoder.get(), heard.data(), static_cast<int32_t>(n));
  heard_encoder_start(encoder.get(), &portable_state, kTrellisDefaultDelay, TrellisKernel::Portable);
  trellis_encode_bytes(encoder.get(), portable.data(), static_cast<int32_t>(n));
  EXPECT_EQ(heard, portable);
  RenderState greedy_state = setup(&second_, params);
  std::vector<uint8_t> greedy(static_cast<size_t>(n));
  encode_bytes(&greedy_state, greedy.data(), static_cast<int32_t>(n));

  // The error of the model's rendering against the high-passed source, at the
  // lag (0..24 samples) that suits each best.
  auto error = [&](const std::vector<uint8_t>& bytes) {
    RenderState model = setup(&first_, params);
    struct List {
      const std::vector<uint8_t>* bytes;
      size_t next;
    } list{&bytes, 0};
    model.next_byte = [](void* c) {
      List* l = static_cast<List*>(c);
      return l->next < l->bytes->size() ? (*l->bytes)[l->next++] : uint8_t{0x55};
    };
    model.next_byte_context = &list;
    std::vector<int16_t> out(static_cast<size_t>(model.total_out));
    int32_t done = 0, got;
    while ((got = render_samples(&model, out.data() + done, model.total_out - done)) > 0) done += got;
    const double a = 1 - std::exp(-2 * std::numbers::pi * 21.2 / 44100);
    double best = 1e300;
    for (int32_t lag = 0; lag <= 24; ++lag) {
      double dc = 0, sum = 0;
      for (size_t i = 0; i + static_cast<size_t>(lag) < out.size() && i < samples.size(); ++i) {
        dc += (samples[i] - dc) * a;
        const double e = out[i + static_cast<size_t>(lag)] - (samples[i] - dc);
        sum += e * e;
      }
      best = std::min(best, sum);
    }
    return best;
  };
  EXPECT_LT(error(heard), error(greedy) * 0.9);
}

uint8_t greedy_next_byte(void* context) { return encode_byte(static_cast<RenderState*>(context)); }

std::vector<int16_t> render_all(RenderState* state) {
  std::vector<int16_t> out(static_cast<size_t>(state->total_out));
  int32_t done = 0;
  int32_t got;
  while ((got = render_samples(state, out.data() + done, std::min(777, state->total_out - done))) > 0) done += got;
  EXPECT_EQ(done, state->total_out);
  return out;
}

TEST_F(TrellisEncoderTest, TheModelPlaysTheBytesOfItsHook) {
  for (bool model : {true, false}) {
    for (bool reverse : {false, true}) {
      source_release(&first_);
      source_release(&second_);
      open_both(music(9000, 5));
      RenderParams params = kRenderParamsDefaults;
      params.bit_reverse = reverse;
      params.decode = 4;
      RenderState plain = setup(&first_, params, model);
      RenderState hooked = setup(&first_, params, model);  // only the model runs on this one
      RenderState encoder = setup(&second_, params, model);
      hooked.next_byte = greedy_next_byte;
      hooked.next_byte_context = &encoder;
      EXPECT_EQ(render_all(&hooked), render_all(&plain)) << model << reverse;
    }
  }
}

TEST_F(TrellisEncoderTest, TheModelSoundsTheTrellisBytes) {
  open_both(music(9000, 6));
  RenderParams params = kRenderParamsDefaults;
  params.decode = 11;
  params.bits = 5;
  RenderState model = setup(&first_, params, false);
  RenderState encoder_state = setup(&first_, params, false);
  auto encoder = std::make_unique<TrellisEncoder>();
  trellis_encoder_start(encoder.get(), &encoder_state);
  model.next_byte = trellis_next_byte;
  model.next_byte_context = encoder.get();
  const std::vector<int16_t> samples = render_all(&model);

  RenderState again = setup(&second_, params, false);
  const std::vector<int32_t> levels = levels_of(played_bits(trellis_stream(&again, stream_bytes(again)), false));
  // Plain output: sample n sounds the level after bit n x 12500 / bit length.
  const int64_t bit_length = int64_t{model.bit_length};
  for (size_t n = 0; n < samples.size(); ++n) {
    int64_t bit = static_cast<int64_t>(n) * 12500 / bit_length;
    if (bit > model.total_bits - 1) bit = model.total_bits - 1;
    ASSERT_EQ(samples[n], quantise_level(levels[static_cast<size_t>(bit)], 5)) << "sample " << n;
  }
}

}  // namespace
