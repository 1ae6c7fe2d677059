#pragma once
// kiv-convert IN.dmc OUT.wav: an existing .dmc rendered through the output model.
#include <cstdio>

struct CliOptions;

// path names a .dmc (by its extension, in any case); INPUT does.
bool cli_has_dmc_extension(const char* path);
bool cli_is_dmc_input(const CliOptions& options);
// One .dmc of an --info list described on out (as JSON with --json) with the
// decode settings of options; false with the line on err and the text in *refused
// when it cannot be read.
bool cli_describe_dmc(const CliOptions& options, const char* path, FILE* out, FILE* err, const char** refused);
// The whole run for a .dmc INPUT: --info describes it, else OUTPUT is its .wav.
int cli_run_dmc_input(const CliOptions& options, FILE* out, FILE* err);
