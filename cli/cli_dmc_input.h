#pragma once
// kiv-convert IN.dmc OUT.wav: an existing .dmc rendered through the output model.
#include <cstdio>

struct CliOptions;

// INPUT names a .dmc (has_dmc_extension, export/dmc_input.h).
bool cli_is_dmc_input(const CliOptions& options);
// One .dmc of an --info list described on out (as JSON with --json) with the
// decode settings of options; false with the line on err and the text in *refused
// when it cannot be read.
bool cli_describe_dmc(const CliOptions& options, const char* path, FILE* out, FILE* err, const char** refused);
// The whole run for a .dmc INPUT: --info describes it, else OUTPUT is its .wav.
int cli_run_dmc_input(const CliOptions& options, FILE* out, FILE* err);
