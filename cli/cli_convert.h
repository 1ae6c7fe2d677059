#pragma once
// kiv-convert INPUT OUTPUT: one source converted into one output (or its pieces),
// with the progress bar on a terminal and Ctrl+C as a cancel.
#include <cstdio>

struct CliOptions;
class StdStreams;

// The exit code; the failure line, when there is one, is on err.
int cli_run_convert(const CliOptions& options, StdStreams& streams, FILE* out, FILE* err);
