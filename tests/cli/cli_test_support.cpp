/*
 * Runs the converter's parser and main function inside the test process from a list of words, and
 * provides real streams whose contents can be read back. The words become an argv of pointers into
 * the strings, so the strings must outlive the call. A stream is a temporary file that lives as
 * long as its Capture: hold fills it for reading, and text returns what was written to it.
 */
#include "tests/cli/cli_test_support.h"

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "cli/cli_run.h"

namespace {

// The array has no null pointer at its end; callers pass its size as argc.
std::vector<char*> argv_of(std::vector<std::string>* words) {
  static char program[] = "kiv-convert";
  std::vector<char*> argv;
  argv.push_back(program);
  for (std::string& w : *words) argv.push_back(w.data());
  return argv;
}

}  // namespace

ParseResult parse_words(std::vector<std::string> words, CliOptions* options) {
  static std::vector<std::string> kept;
  kept = std::move(words);
  std::vector<char*> argv = argv_of(&kept);
  *options = cli_options_defaults();
  return cli_parse(static_cast<int>(argv.size()), argv.data(), options);
}

int run_words(std::vector<std::string> words, FILE* out, FILE* err) {
  std::vector<char*> argv = argv_of(&words);
  return cli_main(static_cast<int>(argv.size()), argv.data(), out, err);
}

int run_words(std::vector<std::string> words, FILE* in, FILE* out, FILE* err) {
  std::vector<char*> argv = argv_of(&words);
  return cli_main(static_cast<int>(argv.size()), argv.data(), in, out, err);
}

std::string temp_file_path(const char* name) {
  // With an error code the lookup does not throw; on failure the path is empty and the file lands
  // in the current directory.
  std::error_code error;
  // The process id keeps runs of the tests beside each other off each other's files.
  const std::string unique = std::string(name) + "." + std::to_string(static_cast<long>(getpid()));
  return (std::filesystem::temp_directory_path(error) / unique).string();
}

Capture::Capture(const char* name) {
  path_ = temp_file_path(name);
  file_ = fopen(path_.c_str(), "w+b");
}

Capture::~Capture() {
  if (file_) fclose(file_);
  std::remove(path_.c_str());
}

// Reading to the end also leaves the stream ready for more writing after what is there.
std::string Capture::text() const {
  fflush(file_);
  rewind(file_);
  std::string all;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0) all.append(buffer, n);
  return all;
}

void Capture::hold(const std::vector<uint8_t>& bytes) {
  // On failure file_ becomes null, which keeps the destructor from closing the old stream twice.
  file_ = freopen(path_.c_str(), "w+b", file_);  // emptied: nothing of an earlier hold stays
  if (!file_) return;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file_);
  fflush(file_);
  rewind(file_);
}
