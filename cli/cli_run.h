#pragma once
// kiv-convert as a function, so tests can run it in the process: converts one WAV
// file with the window's engine, so its output is byte-identical to the window's
// export with the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct RenderState;
struct SourceFile;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;        // the conversion or the source failed; the text is on err
constexpr int kExitUsage = 2;         // bad command line; nothing was opened or written
constexpr int kExitCancelled = 130;   // Ctrl+C: the destination is as it was
constexpr int kExitSignalBase = 128;  // + the signal that cancelled: 130 Ctrl+C, 143 SIGTERM, 129 SIGHUP

int cli_main(int argc, char** argv, FILE* out, FILE* err);  // standard input for "-"
int cli_main(int argc, char** argv, FILE* in, FILE* out, FILE* err);

struct RomOptions;
// The --info report of a source and the state render_setup made for it; with
// padding or pieces in rom, also the sizes they give.
// format: what to call the source's format instead of its own ("flac 16-bit" for
// a decoded file), or null.
void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state, const char* format = nullptr);
void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state, const RomOptions& rom,
                    const char* format = nullptr);
// The source's sample format as --info names it: "16-bit pcm", "ms adpcm", ...
void cli_describe_format(const SourceFile* source, char* out, size_t capacity);
// "kiv-convert: FILE: TEXT (REASON)": the file concerned, the system's own text,
// and the system's reason when a platform call gave one (none: left out).
void cli_print_failure(FILE* err, const char* file, const char* text, const char* reason);
// Why source failed to open, after its text: the parser's reason ("3 channels;
// KIV takes mono or stereo"), else the system's, else "".
void cli_open_failure_reason(const SourceFile* source, char* out, size_t capacity);
// A progress bar with percent, drawn over itself with a carriage return.
void cli_draw_progress(FILE* err, int32_t permille);
