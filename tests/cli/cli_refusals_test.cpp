// Why kiv-convert refuses a source, after the text: a table of small wave files,
// each broken in one way, and the reason its line gives; and the kinds of audio
// file named by their first bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/audio_file_kind.h"
#include "cli/cli_run.h"
#include "tests/cli/cli_test_support.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

struct Fmt {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t block_align = 2;
  uint16_t bits = 16;
};

void put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  put16(out, v);
  put16(out, v >> 16);
}
void put_id(std::vector<uint8_t>* out, const char* id) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(id[i]));
}

// A RIFF/WAVE file of a fmt chunk (none without fmt) and a data chunk of data_bytes.
std::vector<uint8_t> wave(std::optional<Fmt> fmt, uint32_t data_bytes, bool with_data = true) {
  std::vector<uint8_t> out;
  put_id(&out, "RIFF");
  put32(&out, 0);
  put_id(&out, "WAVE");
  if (fmt) {
    put_id(&out, "fmt ");
    put32(&out, 16);
    put16(&out, fmt->tag);
    put16(&out, fmt->channels);
    put32(&out, fmt->rate);
    put32(&out, fmt->rate * fmt->block_align);
    put16(&out, fmt->block_align);
    put16(&out, fmt->bits);
  }
  if (with_data) {
    put_id(&out, "data");
    put32(&out, data_bytes);
    out.resize(out.size() + data_bytes, 0x11);
  }
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  memcpy(out.data() + 4, &riff, 4);
  return out;
}

Fmt with(void (*change)(Fmt*)) {
  Fmt fmt;
  change(&fmt);
  return fmt;
}

struct ReasonCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* line;  // after "kiv-convert: M:\work\NAME.wav: "
};

TEST(CliRefusals, EveryRefusalSaysWhy) {
  const ReasonCase cases[] = {
      {"channels",
       wave(with([](Fmt* f) {
              f->channels = 3;
              f->block_align = 6;
            }),
            600),
       "unsupported wave file (3 channels; KIV takes mono or stereo)"},
      {"rate", wave(with([](Fmt* f) { f->rate = 800000; }), 600),
       "unsupported wave file (800000 Hz; KIV takes 1 to 768000 Hz)"},
      {"alaw",
       wave(with([](Fmt* f) {
              f->tag = 6;
              f->block_align = 1;
              f->bits = 8;
            }),
            600),
       "unsupported wave file (a-law)"},
      {"mulaw",
       wave(with([](Fmt* f) {
              f->tag = 7;
              f->block_align = 1;
              f->bits = 8;
            }),
            600),
       "unsupported wave file (mu-law)"},
      {"double",
       wave(with([](Fmt* f) {
              f->tag = 3;
              f->block_align = 8;
              f->bits = 64;
            }),
            640),
       "unsupported wave file (64-bit float; KIV takes 32)"},
      {"pcm12", wave(with([](Fmt* f) { f->bits = 12; }), 600),
       "unsupported wave file (12-bit pcm; KIV takes 8, 16, 24 and 32)"},
      {"mp3",
       wave(with([](Fmt* f) {
              f->tag = 0x55;
              f->block_align = 1;
              f->bits = 0;
            }),
            600),
       "unsupported wave file (mp3)"},
      {"tag", wave(with([](Fmt* f) { f->tag = 0x1234; }), 600), "unsupported wave file (format tag 0x1234)"},
      {"nofmt", wave(std::nullopt, 600), "malformed wave file (no fmt chunk)"},
      {"nodata", wave(Fmt{}, 0, false), "malformed wave file (no data chunk)"},
      {"noframe",
       wave(with([](Fmt* f) {
              f->channels = 2;
              f->block_align = 4;
            }),
            3),
       "malformed wave file (no whole frame of samples)"},
      {"text",
       {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', ',', ' ', 'n', 'o', ' ', 'w', 'a', 'v', 'e'},
       "malformed wave file (not a RIFF/WAVE file)"},
  };
  memory_world_begin(MemoryPathStyle::Windows);
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("M:\\work\\") + c.name + ".wav";
    memfs_put(path, c.bytes);
    Capture out("kiv-refusals.out"), err("kiv-refusals.err");
    EXPECT_EQ(run_words({path, "M:\\work\\out.dmc"}, out.file(), err.file()), kExitFailed);
    EXPECT_EQ(err.text(), "kiv-convert: " + path + ": " + c.line + "\n");
    EXPECT_FALSE(memfs_exists("M:\\work\\out.dmc"));
  }
  memory_world_end();
}

TEST(CliRefusals, KindsOfAudioFileByTheirFirstBytes) {
  const struct {
    std::vector<uint8_t> head;
    const char* kind;
  } cases[] = {
      {{'f', 'L', 'a', 'C', 0, 0, 0, 0x22}, "a FLAC file"},
      {{'O', 'g', 'g', 'S', 0, 2}, "an Ogg file"},
      {{'I', 'D', '3', 4, 0}, "an MP3 file"},
      {{0xFF, 0xFB, 0x90, 0x64}, "an MP3 file"},
      {{0xFF, 0xFD, 0x90, 0x64}, "an MPEG audio file"},
      {{'F', 'O', 'R', 'M', 0, 0, 1, 0, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'}, "an AIFF file"},
      {{'F', 'O', 'R', 'M', 0, 0, 1, 0, 'A', 'I', 'F', 'C'}, "an AIFF-C file"},
      {{'c', 'a', 'f', 'f', 0, 1}, "a CAF file"},
      {{'R', 'F', '6', '4', 0xFF, 0xFF}, "an RF64 file"},
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6}, "a MIDI file"},
      // Not enough of a header, or nothing known.
      {{'X', 'X', 'X', 'X', 0, 0, 1, 0, 'A', 'I', 'F', 'F'}, nullptr},
      {{'f', 'L', 'a'}, nullptr},
      {{0xFF, 0xF9}, nullptr},  // a sync with the reserved layer
      {{'h', 'e', 'l', 'l', 'o'}, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    const char* kind = audio_file_kind(c.head.data(), c.head.size());
    if (c.kind) {
      EXPECT_STREQ(kind, c.kind);
    } else {
      EXPECT_EQ(kind, nullptr) << kind;
    }
  }
}

}  // namespace
