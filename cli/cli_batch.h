#pragma once
// kiv-convert over many inputs: one output per input in a directory, converted by
// parallel workers, each file reported on a line of its own as it ends, one
// progress bar for the whole batch.
#include <cstddef>
#include <cstdio>

struct CliOptions;

// Runs the batch that options describe (inputs, output_dir, jobs); returns the exit
// status: 0 when every file converted, 1 when any failed (the others are written),
// 2 when the names were refused before anything was written, 128 + the signal
// on a cancel.
int cli_run_batch(const CliOptions& options, FILE* err);

// dir joined with input's base name (no directory, no last extension) and
// extension; false when the result does not fit in capacity bytes.
bool batch_output_path(const char* dir, const char* input, const char* extension, char* out, size_t capacity);
