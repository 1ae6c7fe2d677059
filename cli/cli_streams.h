#pragma once
// Standard input and output for "-": standard input read whole into memory and
// served to the source as the file "-" through the platform file seam, standard
// output written through the seam by a handle of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "source/buffered_file.h"

constexpr size_t kStdinLimit = size_t{1} << 30;  // 1 GiB: far beyond any sample, short of the 2 GiB file limit

// After "standard input: " in kiv-convert's messages.
inline constexpr char kTextStdinEmpty[] = "empty";
inline constexpr char kTextStdinTooLarge[] = "larger than 1 GiB";
inline constexpr char kTextStdinUnreadable[] = "cannot be read";
inline constexpr char kTextStdinCutInHeader[] = "ended inside the wave header";
inline constexpr char kTextStdinCutInData[] = "ended before the samples its wave header promises";
inline constexpr char kTextStdinTerminal[] = "is a terminal: pipe a WAV into it or give a file";
inline constexpr char kTextStdoutTerminal[] = "is a terminal: send the bytes into a file or a pipe";

// A stream's bytes in one block of malloc'd memory: a block that cannot grow is a
// "not enough memory", not an abort (a 32-bit process may not find 1 GiB in one piece).
struct StreamBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};
void stream_bytes_free(StreamBytes* bytes);

// All of in into bytes (emptied first); none, or why not. limit: the most bytes taken.
const char* stdin_read_all(FILE* in, StreamBytes* bytes, size_t limit = kStdinLimit);

// Why a stream that the source could not open failed, when it is a cut: the
// stream starts a RIFF header but ends before any "data" chunk. None otherwise.
const char* stdin_cut_header(const StreamBytes& bytes);
// For a stream that opened, whose "data" chunk starts at data_offset: the cut
// when its declared size is a real one (not a streaming writer's 0, all ones or
// near 2 GiB placeholder) and more than the bytes that came. None otherwise.
const char* stdin_cut_data(const StreamBytes& bytes, uint32_t data_offset);

struct CliOptions;
struct SourceFile;

// "-" where a terminal is would wait for bytes typed in, or put .dmc or .wav bytes
// on the screen (an include file is text and may go there). The stream's name
// ("standard input", "standard output") and the text, or two nulls.
struct StreamRefusal {
  const char* stream;
  const char* text;
};
StreamRefusal streams_refuse_terminals(const CliOptions& options, FILE* in, FILE* out);

// kiv-convert's "-" for one run: standard input read when an INPUT is "-",
// standard output as the output file when OUTPUT is "-". Uninstalls at its end.
class StdStreams {
 public:
  StdStreams(FILE* in, FILE* out) : in_(in), out_(out) {}
  ~StdStreams();
  StdStreams(const StdStreams&) = delete;
  StdStreams& operator=(const StdStreams&) = delete;

  // None, or why standard input cannot be a source.
  const char* open(const CliOptions& options);
  // The text for path that source failed to open, or that opened from a cut stream
  // (none when it is whole).
  const char* open_failure(const char* path, const SourceFile* source) const;
  const char* cut(const char* path, const SourceFile* source) const;
  // Standard output as an open file for the job; flushed by the job.
  BufferedFile* output();

 private:
  FILE* in_;
  FILE* out_;
  bool installed_ = false;
  bool from_stdin_ = false;
  StreamBytes input_;
  BufferedFile output_ = {};
};

// While installed, open_read("-") reads input (when not null) and
// streams_output_handle() writes to output; every other call goes to the file
// calls that were in force at install.
void streams_install(const StreamBytes* input, FILE* output);
void streams_uninstall();
FileHandle streams_output_handle();
