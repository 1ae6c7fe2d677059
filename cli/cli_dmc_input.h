#pragma once
// kiv-convert IN.dmc OUT.wav: an existing .dmc rendered through the output model.
#include <cstdio>

struct CliOptions;

// INPUT names a .dmc (by its extension, in any case).
bool cli_is_dmc_input(const CliOptions& options);
// The whole run for a .dmc INPUT: --info describes it, else OUTPUT is its .wav.
int cli_run_dmc_input(const CliOptions& options, FILE* out, FILE* err);
