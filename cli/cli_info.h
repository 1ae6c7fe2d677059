#pragma once
// kiv-convert --info over audio inputs: what each source is and what the settings
// make of it, as text (cli_info_text.h) or with --json a JSON object a line.
#include <cstdio>

struct CliOptions;
class StdStreams;

// --info over every INPUT in order: a report each (several are headed by their
// names), or with --json an object on a line each. An input that cannot be opened
// is named on err (and in its object, in `error`); settings that cannot be
// converted are named on err and in `result` beside the other fields. Either way
// the others are still described. stdin_refused: why standard input gave no bytes.
int cli_run_info(const CliOptions& options, const StdStreams& streams, const char* stdin_refused, FILE* out, FILE* err);
