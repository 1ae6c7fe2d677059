// kiv-convert's "-": standard input read whole (its limit, its empty and cut
// streams, the placeholder sizes of streaming writers), standard output in every
// format with the bytes a file gets, and --info --json.
#include "cli/cli_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_info_json.h"
#include "cli/cli_run.h"
#include "source/result_texts.h"
#include "tests/cli/cli_test_support.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

// Away from the outputs, which are named after it.
constexpr const char* kInput = "M:\\work\\src\\in.wav";

// The iterator pair copies the string by its length, so zero bytes inside it survive.
std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Writes over four bytes in place, lowest first, and never grows the vector, so at + 3 must lie
// inside it. 0x7FFFF024 at offset 4 becomes 24 F0 FF 7F.
void put_le32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) (*bytes)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Sends a stream of known bytes through a real file and asks for it back under a limit. The sizes
// sit on both sides of the two edges: the limit itself (100 and 101 of 100) and the first block
// (65536 and 65537 of 65536).
TEST(StdinReadAll, TakesEveryByteUpToTheLimit) {
  struct Case {
    size_t size, limit;
    const char* result;
  };
  // Past 64 KiB the block grows; at the limit a stream is whole, a byte more is refused.
  const Case cases[] = {
      {0, 100, kTextStdinEmpty},
      {1, 100, nullptr},
      {100, 100, nullptr},
      {101, 100, kTextStdinTooLarge},
      {200000, 1 << 20, nullptr},
      {65536, 65536, nullptr},
      {65537, 65536, kTextStdinTooLarge},
      {300000, 200000, kTextStdinTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " of " + std::to_string(c.limit));
    std::vector<uint8_t> sent(c.size);
    // i * 7 alone repeats after 256 bytes, so a block copied to the wrong place could still
    // compare equal. The i / 251 term breaks that: bytes 65536 apart differ by 5 or 6.
    for (size_t i = 0; i < c.size; i++) sent[i] = static_cast<uint8_t>(i * 7 + i / 251);
    Capture in("kiv-stdin-read.in");
    in.hold(sent);
    StreamBytes got;
    const char* result = stdin_read_all(in.file(), &got, c.limit);
    if (c.result) {
      // A refused stream must hand over nothing, not the part that fitted: size 0 and a null
      // pointer.
      EXPECT_STREQ(result, c.result);
      EXPECT_EQ(got.size, 0u);
      EXPECT_EQ(got.data, nullptr);
    } else {
      EXPECT_EQ(result, nullptr);
      ASSERT_EQ(got.size, c.size);
      EXPECT_EQ(memcmp(got.data, sent.data(), c.size), 0);
    }
    // Reached after a refusal too, so freeing an empty StreamBytes has to work.
    stream_bytes_free(&got);
  }
}

// A failed read and an empty stream both deliver zero bytes. The stream's error state tells them
// apart, and this test holds the two messages to that difference.
TEST(StdinReadAll, AStreamThatCannotBeReadSaysSo) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so nothing below it runs on Windows.
  GTEST_SKIP() << "msvcrt's fread on a write-only stream returns nothing but sets no error";
#endif
  const std::string path = temp_file_path("kiv-stdin-write-only");
  // A stream opened with "wb" cannot be read: fread returns 0 and sets the error indicator instead
  // of reaching the end of the file.
  FILE* write_only = fopen(path.c_str(), "wb");
  ASSERT_NE(write_only, nullptr);
  StreamBytes got;
  EXPECT_STREQ(stdin_read_all(write_only, &got), kTextStdinUnreadable);
  EXPECT_EQ(got.data, nullptr);
  fclose(write_only);
  std::remove(path.c_str());
}

// Runs the converter against an in-memory file system with Windows paths, while its standard
// streams are real temporary files. SetUp must begin the memory world before it puts kInput there,
// and TearDown ends it, so files do not pass from one test to the next.
class CliStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_world_begin(MemoryPathStyle::Windows);
    wav_ = pcm16_wav(test_signal(30000, 2, 32000), 2, 32000);
    memfs_put(kInput, wav_);
  }
  void TearDown() override { memory_world_end(); }

  // kiv-convert on the words with stdin holding in; its status.
  int run(std::vector<std::string> words, const std::vector<uint8_t>& in) {
    // Lives until run_words has returned, so the stream stays open for the whole run; its file is
    // then removed.
    Capture stdin_file("kiv-streams-test.in");
    stdin_file.hold(in);
    return run_words(std::move(words), stdin_file.file(), out_.file(), err_.file());
  }

  // A missing file is a non-fatal failure here: the test goes on to its own comparison, with the
  // path already in the log.
  std::vector<uint8_t> file(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get(path, &bytes)) << path;
    return bytes;
  }

  // What kiv-convert writes from the file kInput into the file path.
  std::vector<uint8_t> from_file(std::vector<std::string> options, const std::string& path) {
    options.push_back(kInput);
    options.push_back(path);
    Capture out("kiv-streams-file.out"), err("kiv-streams-file.err");
    EXPECT_EQ(run_words(options, out.file(), err.file()), kExitOk) << err.text();
    std::vector<uint8_t> bytes = file(path);
    memfs_remove(path);
    return bytes;
  }

  std::vector<uint8_t> wav_;
  // out_ and err_ are not emptied between runs: their text is what all runs of the test so far
  // wrote to them.
  Capture out_{"kiv-streams-test.out"};
  Capture err_{"kiv-streams-test.err"};
};

struct FormatCase {
  const char* format;
  const char* extension;
};
// asm6 and nesasm share an extension and therefore paths. Removing each output after reading keeps
// one format from being compared with the other's file.
const FormatCase kFormats[] = {{"dmc", ".dmc"},  {"wav", ".wav"},    {"ca65", ".s"},
                               {"asm6", ".asm"}, {"nesasm", ".asm"}, {"c", ".h"}};

// For each format, takes the bytes written from file to file as the reference, then compares
// standard input to a file, a file to standard output, and standard input to standard output.
TEST_F(CliStreamsTest, EveryFormatThroughThePipesIsWhatAFileGets) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.format);
    const std::string format = std::string("--format=") + c.format;
    const std::vector<std::string> options = {format, "--amp=130", "--pad"};
    // An include's label comes from the output's name, or the input's on standard output.
    const std::vector<uint8_t> named_in = from_file(options, std::string("M:\\work\\in") + c.extension);
    // Standard input has no name to make a label from; the label then expected is the one an
    // output called "sample" gets.
    const std::vector<uint8_t> named_sample = from_file(options, std::string("M:\\work\\sample") + c.extension);

    const std::string piped = std::string("M:\\work\\piped") + c.extension;
    std::vector<std::string> words = options;
    words.insert(words.end(), {"-", piped});
    ASSERT_EQ(run(words, wav_), kExitOk) << err_.text();
    const std::vector<uint8_t> from_stdin = file(piped);
    // Removed so that from_file below writes the same path again. Both runs need the same output
    // name, or their labels would differ.
    memfs_remove(piped);
    EXPECT_EQ(from_stdin, from_file(options, piped)) << "standard input to a file";

    // Counted before the runs to standard output and compared after them: those runs may neither
    // open a file for writing nor ask for a temporary name.
    const int opened_for_writing = memfs_calls(MemFsCall::OpenWrite);
    const int temp_names = memory_paths_calls(MemPathCall::TempName);
    for (const char* input : {kInput, "-"}) {
      SCOPED_TRACE(input);
      Capture out("kiv-streams-stdout.out"), err("kiv-streams-stdout.err"), in("kiv-streams-stdout.in");
      in.hold(wav_);
      words = options;
      words.insert(words.end(), {input, "-"});
      ASSERT_EQ(run_words(words, in.file(), out.file(), err.file()), kExitOk) << err.text();
      // Picks the reference by where the input came from: named_in for kInput, named_sample for
      // "-".
      EXPECT_EQ(bytes_of(out.text()), std::strcmp(input, "-") == 0 ? named_sample : named_in) << "to standard output";
      EXPECT_EQ(err.text(), "");
    }
    EXPECT_EQ(memfs_calls(MemFsCall::OpenWrite), opened_for_writing);
    EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), temp_names);
    EXPECT_EQ(err_.text(), "");
  }
  // Checked once after all formats, so a temporary file or an open handle left by any of the runs
  // above shows here.
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_EQ(memfs_open_handles(), 0);
}

// Streaming writers cannot go back to fill in the sizes, so placeholder sizes must convert like
// the whole file. A stream that ends before its header or its stated data does must fail instead.
TEST_F(CliStreamsTest, StreamingHeadersAndCutStreams) {
  constexpr size_t kDataSizeField = 40;  // in pcm16_wav's 44-byte header
  constexpr size_t kAll = SIZE_MAX;
  struct Case {
    const char* name;
    // Shrinks the stream but never extends it, so kAll leaves it whole.
    size_t keep;              // bytes of the file sent
    // 64 bits wide so that 0xFFFFFFFF stays positive and apart from -1, which leaves the field as
    // it is.
    int64_t data_size, riff;  // written over the sizes when >= 0
    const char* text;         // none: converts as the whole file does
  };
  // The whole file has 44 + 30000 * 2 * 2 = 120044 bytes. Keeping 1044 leaves 1000 of the 120000
  // data bytes the header states. Keeping 40 ends between the "data" id and its size, 30 ends
  // inside the fmt chunk, and 3 ends inside "RIFF" itself.
  const Case cases[] = {
      {"whole", kAll, -1, -1, nullptr},
      {"ffmpeg: all ones", kAll, 0xFFFFFFFF, 0xFFFFFFFF, nullptr},
      {"sox: near 2 GiB", kAll, 0x7FFFF000, 0x7FFFF024, nullptr},
      {"size 0", kAll, 0, 0, nullptr},
      {"cut in the samples", 44 + 1000, -1, -1, kTextStdinCutInData},
      {"cut in the data header", 40, -1, -1, kTextStdinCutInHeader},
      {"cut in fmt", 30, -1, -1, kTextStdinCutInHeader},
      {"three bytes", 3, -1, -1, kTextStdinCutInHeader},
      {"empty", 0, -1, -1, kTextStdinEmpty},
  };
  const std::vector<uint8_t> expected = from_file({}, "M:\\work\\whole.dmc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> sent = wav_;
    if (c.keep < sent.size()) sent.resize(c.keep);
    // Patched after the cut, so a case that sets sizes must keep at least the 44 header bytes; the
    // ones above keep them all.
    if (c.data_size >= 0) put_le32(&sent, kDataSizeField, static_cast<uint32_t>(c.data_size));
    if (c.riff >= 0) put_le32(&sent, 4, static_cast<uint32_t>(c.riff));
    Capture err("kiv-streams-cut.err");
    Capture in("kiv-streams-cut.in");
    in.hold(sent);
    const int status = run_words({"-", "M:\\work\\out.dmc"}, in.file(), out_.file(), err.file());
    if (c.text) {
      EXPECT_EQ(status, kExitFailed);
      EXPECT_EQ(err.text(), std::string("kiv-convert: standard input: ") + c.text + "\n");
      // Holds because a case that converts removes its output below; otherwise this would find an
      // earlier case's file.
      EXPECT_FALSE(memfs_exists("M:\\work\\out.dmc"));
    } else {
      ASSERT_EQ(status, kExitOk) << err.text();
      EXPECT_EQ(file("M:\\work\\out.dmc"), expected);
      memfs_remove("M:\\work\\out.dmc");
    }
  }
  // Not a wave file at all: the parser's own text, not a cut.
  Capture err("kiv-streams-text.err");
  Capture in("kiv-streams-text.in");
  // Six bytes that do not begin like "RIFF". The three-byte case above does begin like it and so
  // counts as a cut.
  in.hold(bytes_of("hello\n"));
  EXPECT_EQ(run_words({"-", "M:\\work\\out.dmc"}, in.file(), out_.file(), err.file()), kExitFailed);
  EXPECT_EQ(err.text(),
            std::string("kiv-convert: standard input: ") + kTextMalformedWave + " (" + kReasonNotRiffWave + ")\n");
}

// Gives a stream opened for reading as standard output, so writes to it fail.
TEST_F(CliStreamsTest, AnOutputThatTakesNoBytesIsExitOne) {
  const std::string path = temp_file_path("kiv-streams-read-only");
  // Created empty first, as "rb" opens only a file that exists.
  FILE* make = fopen(path.c_str(), "wb");
  ASSERT_NE(make, nullptr);
  fclose(make);
  FILE* read_only = fopen(path.c_str(), "rb");
  ASSERT_NE(read_only, nullptr);
  EXPECT_EQ(run_words({"--format=wav", kInput, "-"}, stdin, read_only, err_.file()), kExitFailed);
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(err_.text().rfind("kiv-convert: cannot write to standard output", 0), 0u) << err_.text();
  // The first newline is also the last character.
  EXPECT_EQ(err_.text().find('\n'), err_.text().size() - 1) << "one line";
  fclose(read_only);
  std::remove(path.c_str());
}

// A flat JSON object's fields as text: strings unquoted and unescaped, numbers and
// null as written. Enough for what --info --json prints.
std::map<std::string, std::string> flat_json(const std::string& line) {
  std::map<std::string, std::string> fields;
  size_t at = 0;
  // Starts with at on the opening quote and leaves it just past the closing one. A backslash is
  // dropped and the character after it taken as it stands, which covers \" and \\, the escapes in
  // the names used here.
  auto string_at = [&](std::string* out) {
    EXPECT_EQ(line[at], '"') << line.substr(at);
    for (at++; at < line.size() && line[at] != '"'; at++) {
      if (line[at] == '\\') at++;
      *out += line[at];
    }
    at++;
  };
  EXPECT_EQ(line.front(), '{');
  at = 1;
  while (at < line.size() && line[at] != '}') {
    std::string name, value;
    string_at(&name);
    EXPECT_EQ(line[at++], ':');
    if (line[at] == '"') {
      string_at(&value);
    } else {
      while (at < line.size() && line[at] != ',' && line[at] != '}') value += line[at++];
    }
    fields[name] = value;
    if (line[at] == ',') at++;
  }
  EXPECT_EQ(line.substr(at), "}\n");
  return fields;
}

// Runs the same words with --info and with --info --json and compares the two field by field, so
// neither needs expected numbers written down.
TEST_F(CliStreamsTest, JsonHasTheFactsOfTheReport) {
  // 1000 frames at 1 Hz: a small file that lasts 1000 seconds.
  memfs_put("M:\\work\\slow.wav", pcm16_wav(test_signal(1000, 1, 1), 1, 1));
  // The input comes last in each list, as words.back() is compared with the "input" field.
  const std::vector<std::vector<std::string>> settings = {
      {kInput},
      {"--pad", "--split", "--encode=3", kInput},
      {"--region=pal", "--start-level=0", "--end-level=127", "--split", "--pitch=-240", "--decode=0", kInput},
      {"--pad", "--pitch=-240", "--decode=0", "M:\\work\\slow.wav"},
      {"--start=1000f", "--end=0.5", "--dc-block", "--normalize", "--fit", "--max-bytes=2000", kInput},
      {"--trim", "--loop", kInput},
  };
  // --info's lines and the fields that hold the same fact.
  const std::pair<const char*, const char*> same[] = {
      {"sample rate", "sample_rate"},
      {"channels", "channels"},
      {"format", "format"},
      {"frames", "frames"},
      {"bits", "bits"},
      {"dmc bytes", "dmc_bytes"},
      {"output samples", "output_samples"},
      {"region", "region"},
      {"start level", "start_level"},
      {"end level", "end_level"},
      {"padded dmc bytes", "padded_dmc_bytes"},
      {"padded output samples", "padded_output_samples"},
      {"pieces", "pieces"},
      {"last piece bytes", "last_piece_bytes"},
      {"result", "result"},
  };
  for (const std::vector<std::string>& words : settings) {
    SCOPED_TRACE(words[0]);
    Capture text("kiv-streams-info.out"), json("kiv-streams-json.out"), err("kiv-streams-info.err");
    std::vector<std::string> info = words, info_json = words;
    info.insert(info.begin(), "--info");
    info_json.insert(info_json.begin(), {"--info", "--json"});
    ASSERT_EQ(run_words(info, text.file(), err.file()), kExitOk);
    ASSERT_EQ(run_words(info_json, json.file(), err.file()), kExitOk);
    std::map<std::string, std::string> report;
    const std::string lines = text.text();
    for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = lines.substr(start, end - start);
      // Splits at the first ": ", so "sample rate: 32000" is stored as 32000 under "sample rate".
      const size_t colon = line.find(": ");
      report[line.substr(0, colon)] = line.substr(colon + 2);
    }
    const std::map<std::string, std::string> fields = flat_json(json.text());
    EXPECT_EQ(fields.at("input"), words.back());
    EXPECT_EQ(fields.at("error"), "null");
    for (const auto& [line, name] : same) {
      SCOPED_TRACE(name);
      ASSERT_EQ(fields.count(name), 1u);
      // The report leaves out lines that do not apply, while the JSON keeps the field and says
      // null.
      EXPECT_EQ(fields.at(name), report.count(line) ? report.at(line) : "null");
    }
    EXPECT_EQ(fields.at("encode_hz") + "hz > " + fields.at("decode_hz") + "hz", report.at("rates"));
    EXPECT_EQ(fields.at("start_level"), report.at("$4011 value").substr(0, report.at("$4011 value").find(' ')));
    // The shaping's facts, where --info names them.
    const auto number_after = [&](const char* line, const char* before) -> std::string {
      if (!report.count(line)) return "null";
      const std::string text = report.at(line);
      const size_t at = before[0] ? text.find(before) + strlen(before) : 0;
      return text.substr(at, text.find_first_not_of("-0123456789", at) - at);
    };
    EXPECT_EQ(fields.at("kept_first"), number_after("kept frames", ""));
    EXPECT_EQ(fields.at("kept_end"), number_after("kept frames", ".."));
    EXPECT_EQ(fields.at("dc_offset"), number_after("dc offset removed", ""));
    EXPECT_EQ(fields.at("normalize_peak"), number_after("normalize", "peak "));
    EXPECT_EQ(fields.at("normalize_gain_q16"), number_after("normalize", "gain "));
    EXPECT_EQ(fields.at("normalize_peak_after"), number_after("normalize", "peak after "));
    EXPECT_EQ(fields.at("fit_rate"), number_after("fit", "rate "));
    EXPECT_EQ(fields.at("loop_dmc_bytes"), number_after("loop dmc bytes", ""));
    // The checks above name 27 fields; the total also catches one added or dropped without a check
    // here.
    EXPECT_EQ(fields.size(), 29u);
  }
}

// Mixes two good inputs with two that fail. A failure must not stop the inputs after it, yet it
// decides the exit status.
TEST_F(CliStreamsTest, SeveralInputsAnObjectALineAndTheFailedOnesNamed) {
  // The quotes in the name send it through JSON escaping and back through flat_json.
  memfs_put("M:\\work\\broken \"one\".wav", bytes_of("not a wave"));
  EXPECT_EQ(run({"--info", "--json", kInput, "M:\\work\\broken \"one\".wav", "-", "M:\\work\\none.wav"}, wav_),
            kExitFailed);
  std::vector<std::map<std::string, std::string>> objects;
  const std::string lines = out_.text();
  // The + 1 keeps the newline, which flat_json expects after the closing brace.
  for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
    objects.push_back(flat_json(lines.substr(start, end - start + 1)));
  ASSERT_EQ(objects.size(), 4u) << lines;
  EXPECT_EQ(objects[0].at("input"), kInput);
  EXPECT_EQ(objects[0].at("frames"), "30000");
  // The whole map is compared: a failed input has these two fields and no others. The reason in
  // parentheses goes to standard error, not into the JSON.
  EXPECT_EQ(objects[1], (std::map<std::string, std::string>{{"input", "M:\\work\\broken \"one\".wav"},
                                                            {"error", kTextMalformedWave}}));
  EXPECT_EQ(objects[2].at("input"), "-");
  EXPECT_EQ(objects[2].at("frames"), "30000");
  EXPECT_EQ(objects[3].at("error"), kTextCannotOpen);
  EXPECT_EQ(err_.text(), std::string("kiv-convert: M:\\work\\broken \"one\".wav: ") + kTextMalformedWave + " (" +
                             kReasonNotRiffWave + ")\nkiv-convert: M:\\work\\none.wav: " + kTextCannotOpen + "\n");

  // The text report heads each input with its name.
  Capture text("kiv-streams-several.out"), err("kiv-streams-several.err");
  EXPECT_EQ(run_words({"--info", kInput, kInput}, text.file(), err.file()), kExitOk);
  const std::string report = text.text();
  // The newline in front keeps this from matching the first heading, at position 0.
  const size_t second = report.find("\ninput: M:\\work\\src\\in.wav\n");
  EXPECT_EQ(report.rfind("input: M:\\work\\src\\in.wav\nsample rate: 32000\n", 0), 0u) << report;
  ASSERT_NE(second, std::string::npos) << report;
  // Equal only if a blank line parts the reports: with a single newline there, the first would
  // lack the line end that the second has.
  EXPECT_EQ(report.substr(second + 1), report.substr(0, second));
}

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsUtf8) {
  struct Case {
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {"plain.wav", "\"plain.wav\""},
      {"C:\\kits\\\"x\".wav", "\"C:\\\\kits\\\\\\\"x\\\".wav\""},
      {"a\nb\tc\x01\x1f", "\"a\\nb\\tc\\u0001\\u001f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa5\x81", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa5\x81\""},
      {"caf\xe9.wav", "\"caf\\udce9.wav\""},                     // a Latin-1 name
      {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                        // an overlong '/'
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},             // a surrogate
      {"\xed\xb3\xa9", "\"\\udced\\udcb3\\udca9\""},             // the surrogate an escape stands for
      {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
      {"\xe2\x82", "\"\\udce2\\udc82\""},                        // cut at the end
      {"caf\xc3\xa9.wav", "\"caf\xc3\xa9.wav\""},                // the same name in UTF-8 stays apart
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    Capture out("kiv-json-string.out");
    json_write_string(out.file(), c.text);
    EXPECT_EQ(out.text(), c.json) << c.text;
  }
}

}  // namespace
