#pragma once
// Shared by the kiv-convert tests: a command line given as words, and a stream
// in a real file that can be read back as text.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"

// Parses the words after the program name into options, which start at their
// defaults. The options point into the words, which live until the next parse.
ParseResult parse_words(std::vector<std::string> words, CliOptions* options);

// cli_main on the words after the program name; in is what "-" reads.
int run_words(std::vector<std::string> words, FILE* out, FILE* err);
int run_words(std::vector<std::string> words, FILE* in, FILE* out, FILE* err);

// A file name in the temporary directory that is this process's own.
std::string temp_file_path(const char* name);

class Capture {
 public:
  explicit Capture(const char* name);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  FILE* file() const { return file_; }
  std::string text() const;
  // The file holding bytes, read from its start: a stream to give as standard input.
  void hold(const std::vector<uint8_t>& bytes);

 private:
  std::string path_;
  FILE* file_ = nullptr;
};
