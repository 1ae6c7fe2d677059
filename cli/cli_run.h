#pragma once
// kiv-convert as a function, so tests can run it in the process: converts one WAV
// file with the window's engine, so its output is byte-identical to the window's
// export with the same settings. cli_main reads the command line and hands it to
// the mode it names.
#include <cstdio>

#include "cli/cli_outcome.h"

int cli_main(int argc, char** argv, FILE* out, FILE* err);  // standard input for "-"
int cli_main(int argc, char** argv, FILE* in, FILE* out, FILE* err);
