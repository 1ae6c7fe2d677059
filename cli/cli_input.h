#pragma once
// One INPUT opened for a mode that reads it whole: from its file, decoded when it
// is not RIFF/WAVE, or from standard input for "-".
#include <cstdio>

class ImportedFiles;
class StdStreams;
struct SourceFile;

// How the messages name an input: "-" is standard input.
const char* cli_input_name(const char* path);
// path opened into source, from standard input for "-"; false when it cannot be,
// with the line that says why on err and the text in *refused.
bool cli_open_input(const StdStreams& streams, ImportedFiles& imported, const char* path, SourceFile* source, FILE* err,
                    const char** refused = nullptr);
