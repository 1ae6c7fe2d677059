#pragma once
// --info as text: the lines that describe one source and what the settings make
// of it. cli_info_json.h writes the same facts as JSON.
#include <cstddef>
#include <cstdio>

struct RenderState;
struct RomOptions;
struct SourceFile;

// The --info report of a source and the state render_setup made for it; with
// padding or pieces in rom, also the sizes they give.
// format: what to call the source's format instead of its own ("flac 16-bit" for
// a decoded file), or null.
void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state, const char* format = nullptr);
void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state, const RomOptions& rom,
                    const char* format = nullptr);
// The source's sample format as --info names it: "16-bit pcm", "ms adpcm", ...
void cli_describe_format(const SourceFile* source, char* out, size_t capacity);
