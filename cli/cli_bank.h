#pragma once
// kiv-convert INPUT... --bank=OUT: a game's samples packed into DMC banks, each
// input (or line of an @LIST manifest) shaped on its own and padded, written as
// one include with the players' table and an image per bank, all or nothing.
// With --info, the layout on standard output (--json: one object), nothing written.
#include <cstdio>

struct CliOptions;

// The exit status: 0 when the set was written (or described), 1 when an input
// failed or the set could not be written (nothing was), 2 for a bad list or
// names that clash, 128 + the signal on a cancel.
int cli_run_bank(const CliOptions& options, FILE* out, FILE* err);
