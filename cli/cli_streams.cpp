/*
 * Makes "-" work as a file by putting a table of file calls of its own in place of the platform's.
 * The table knows two kinds of made-up handle: one that writes to the output stream, and a few
 * readers with separate positions over the input bytes held in memory; other handles and paths
 * pass to the table that was in force before. StdStreams reads standard input whole, then installs
 * the table, and its destructor uninstalls before freeing the bytes the readers use. The cut
 * checks examine those same bytes to explain a truncated stream.
 */
#include "cli/cli_streams.h"

#include <cstdlib>
#include <cstring>

#include "cli/cli_console.h"
#include "cli/cli_options.h"
#include "export/conversion.h"
#include "source/platform_file.h"
#include "source/result_texts.h"
#include "source/source_file.h"

namespace {

// Handles no platform gives out: the output, then the readers of the input.
constexpr FileHandle kOutputHandle = INTPTR_MIN + 1;
constexpr FileHandle kFirstInputHandle = INTPTR_MIN + 2;
// Each open of "-" takes a free reader with its own position; with four open, a fifth gets
// kNoFile.
constexpr int kInputReaders = 4;

// input is borrowed and must outlive the install. It is null when only the output is redirected,
// and "-" then goes to the inner table like any other path.
struct Streams {
  const PlatformFileOps* inner;
  const StreamBytes* input;
  FILE* output;
  bool open[kInputReaders];
  size_t position[kInputReaders];
};
Streams g_streams = {};

// The reader's index, or -1 for a handle that is no open reader, which sends the caller on to the
// inner table.
int reader_of(FileHandle file) {
  if (file < kFirstInputHandle || file >= kFirstInputHandle + kInputReaders) return -1;
  const int index = static_cast<int>(file - kFirstInputHandle);
  return g_streams.open[index] ? index : -1;
}

FileHandle open_read(const char* path) {
  if (!g_streams.input || strcmp(path, "-") != 0) return g_streams.inner->open_read(path);
  for (int i = 0; i < kInputReaders; i++) {
    if (g_streams.open[i]) continue;
    g_streams.open[i] = true;
    g_streams.position[i] = 0;
    return kFirstInputHandle + i;
  }
  return kNoFile;
}

FileHandle open_write(const char* path) { return g_streams.inner->open_write(path); }

bool read(FileHandle file, void* data, uint32_t count, uint32_t* got) {
  const int r = reader_of(file);
  if (r < 0) return g_streams.inner->read(file, data, count, got);
  const size_t size = g_streams.input->size, at = g_streams.position[r];
  // A seek may have left the position past the end, so that is tested before size - at, which
  // would wrap. With size 100, at 90 and count 20 this gives 10; at 120 it gives 0.
  const size_t n = at >= size ? 0 : (size - at < count ? size - at : count);
  if (n > 0) memcpy(data, g_streams.input->data + at, n);
  g_streams.position[r] = at + n;
  *got = static_cast<uint32_t>(n);
  // The end of the data is a success with a count of 0, as with ReadFile.
  return true;
}

bool write(FileHandle file, const void* data, uint32_t count, uint32_t* written) {
  if (file != kOutputHandle) return g_streams.inner->write(file, data, count, written);
  const size_t n = fwrite(data, 1, count, g_streams.output);
  *written = static_cast<uint32_t>(n);
  return n == count;
}

bool seek(FileHandle file, uint32_t offset) {
  const int r = reader_of(file);
  if (r < 0) return g_streams.inner->seek(file, offset);
  g_streams.position[r] = offset;  // past the end is allowed, as with SetFilePointer: reads then get nothing
  return true;
}

int64_t size(FileHandle file) {
  const int r = reader_of(file);
  return r < 0 ? g_streams.inner->size(file) : static_cast<int64_t>(g_streams.input->size);
}

bool close(FileHandle file) {
  // The stream itself stays open. The flush result is returned because a write error may only show
  // once buffered bytes go out.
  if (file == kOutputHandle) return fflush(g_streams.output) == 0;
  const int r = reader_of(file);
  if (r < 0) return g_streams.inner->close(file);
  g_streams.open[r] = false;
  return true;
}

// The source opens the name full_path gives: "-" stays "-".
uint32_t full_path(const char* path, char* out, uint32_t capacity) {
  if (!g_streams.input || strcmp(path, "-") != 0) return g_streams.inner->full_path(path, out, capacity);
  // Follows GetFullPathName: the size needed with the terminator when the buffer is too small,
  // else the length without it.
  if (capacity < 2) return 2;
  memcpy(out, "-", 2);
  return 1;
}

// The path limits are the inner table's, copied at install.
PlatformFileOps g_stream_ops = {open_read, open_write, read, write, seek, size, close, full_path, 0, nullptr};

uint32_t le32(const uint8_t* p) {
  // Built from bytes, so p needs no alignment; the casts keep a high top byte from being shifted
  // into int's sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void stream_bytes_free(StreamBytes* bytes) {
  free(bytes->data);
  *bytes = StreamBytes{};
}

const char* stdin_read_all(FILE* in, StreamBytes* bytes, size_t limit) {
  stream_bytes_free(bytes);
  constexpr size_t kBlock = 65536;
  for (;;) {
    // Keeps room for a whole block before each fread, so a short read can only mean the end or an
    // error.
    if (bytes->capacity - bytes->size < kBlock) {
      // Half again each time: fewer copies than block by block, less slack than doubling.
      const size_t most = limit + kBlock;  // room to see that a stream goes past the limit
      size_t grown = bytes->capacity + bytes->capacity / 2;
      // Growing by half is less than a block at first: from 65536 it would give 98304, so 131072
      // is taken. The cap never cuts into the block needed, as size is at most limit here.
      if (grown < bytes->size + kBlock) grown = bytes->size + kBlock;
      if (grown > most) grown = most;
      uint8_t* data = static_cast<uint8_t*>(realloc(bytes->data, grown));
      // A failed realloc leaves the old block allocated, so it still has to be freed.
      if (!data) {
        stream_bytes_free(bytes);
        return kTextNoMemory;
      }
      bytes->data = data;
      bytes->capacity = grown;
    }
    const size_t n = fread(bytes->data + bytes->size, 1, kBlock, in);
    bytes->size += n;
    if (bytes->size > limit) {
      stream_bytes_free(bytes);
      return kTextStdinTooLarge;
    }
    if (n < kBlock) break;
  }
  // A short read ends the loop for both the end and an error; only ferror tells them apart.
  if (ferror(in)) {
    stream_bytes_free(bytes);
    return kTextStdinUnreadable;
  }
  if (bytes->size == 0) {
    stream_bytes_free(bytes);
    return kTextStdinEmpty;
  }
  return nullptr;
}

const char* stdin_cut_header(const StreamBytes& bytes) {
  static const char kRiff[] = "RIFF";
  // Compares only as much of the tag as arrived, so a stream that ends after "RI" still counts as
  // a cut header.
  const size_t prefix = bytes.size < 4 ? bytes.size : 4;
  if (prefix == 0 || memcmp(bytes.data, kRiff, prefix) != 0) return nullptr;
  if (bytes.size >= 12 && memcmp(bytes.data + 8, "WAVE", 4) != 0) return nullptr;
  // Tries every byte offset after the 12-byte RIFF/WAVE start instead of walking the chunks. The 8
  // bytes required are the tag and its size field, so a stream ending between the two is still a
  // cut.
  for (size_t i = 12; i + 8 <= bytes.size; i++)
    if (memcmp(bytes.data + i, "data", 4) == 0) return nullptr;
  return kTextStdinCutInHeader;
}

const char* stdin_cut_data(const StreamBytes& bytes, uint32_t data_offset) {
  // data_offset is that of the first sample byte, with the chunk's size in the four bytes before
  // it. The upper bound also keeps the subtraction below from wrapping.
  if (data_offset < 8 || data_offset > bytes.size) return nullptr;
  const uint32_t declared = le32(bytes.data + data_offset - 4);
  // Streaming writers cannot go back to fill in the size: they leave 0, or a size no
  // sample has (ffmpeg 0xFFFFFFFF, sox 0x7FFFF000).
  const bool placeholder = declared == 0 || declared >= 0x7FFF0000u;
  // With data_offset 44, a declared size of 1000 and 544 bytes in all, only 500 sample bytes came,
  // so the stream was cut.
  if (placeholder || declared <= bytes.size - data_offset) return nullptr;
  return kTextStdinCutInData;
}

void streams_install(const StreamBytes* input, FILE* output) {
  g_streams = {};
  // Must be taken before platform_file_ops_set below, or the forwarded calls would come back to
  // this table.
  g_streams.inner = platform_file_ops();
  g_streams.input = input;
  g_streams.output = output;
  g_stream_ops.path_capacity = g_streams.inner->path_capacity;
  g_stream_ops.path_too_long = g_streams.inner->path_too_long;
  platform_file_ops_set(&g_stream_ops);
}

void streams_uninstall() {
  platform_file_ops_set(g_streams.inner == platform_file_ops_native() ? nullptr : g_streams.inner);
  g_streams = {};
}

FileHandle streams_output_handle() { return kOutputHandle; }

StreamRefusal streams_refuse_terminals(const CliOptions& options, FILE* in, FILE* out) {
  for (const char* input : options.inputs)
    if (strcmp(input, "-") == 0 && console_is_terminal(in)) return {"standard input", kTextStdinTerminal};
  const int32_t kind = cli_export_kind(options);
  const bool bytes = kind == kExportDmc || kind == kExportWav;
  if (options.output && strcmp(options.output, "-") == 0 && bytes && console_is_terminal(out))
    return {"standard output", kTextStdoutTerminal};
  return {nullptr, nullptr};
}

StdStreams::~StdStreams() {
  if (installed_) streams_uninstall();
  stream_bytes_free(&input_);
}

const char* StdStreams::open(const CliOptions& options) {
  for (const char* input : options.inputs)
    if (strcmp(input, "-") == 0) from_stdin_ = true;
  const bool to_stdout = options.output && strcmp(options.output, "-") == 0;
  if (from_stdin_) {
    // Has to precede the first read: in text mode the Windows C runtime turns CR LF into LF and
    // takes 0x1A as the end of the file.
    console_binary(in_);
    // Nothing is installed yet on this path, so the destructor only has the bytes to free.
    if (const char* refused = stdin_read_all(in_, &input_)) return refused;
  }
  if (to_stdout) console_binary(out_);
  if (from_stdin_ || to_stdout) {
    streams_install(from_stdin_ ? &input_ : nullptr, out_);
    installed_ = true;
  }
  return nullptr;
}

const char* StdStreams::open_failure(const char* path, const SourceFile* source) const {
  if (from_stdin_ && strcmp(path, "-") == 0)
    if (const char* cut_short = stdin_cut_header(input_)) return cut_short;
  return source->message;
}

const char* StdStreams::cut(const char* path, const SourceFile* source) const {
  if (!from_stdin_ || strcmp(path, "-") != 0) return nullptr;
  return stdin_cut_data(input_, source->format.data_offset);
}

// The result belongs to this object and starts afresh on each call. Its handle only means
// something while the table is installed, so open must have run with "-" as the output.
BufferedFile* StdStreams::output() {
  output_ = BufferedFile{};
  output_.handle = streams_output_handle();
  return &output_;
}
