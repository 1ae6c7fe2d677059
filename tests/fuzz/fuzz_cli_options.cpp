// Any bytes as kiv-convert's command line (words split at NUL bytes): the parser
// ends with Ok or a usage message that fits its buffer, gives the same answer
// twice, and an Ok line has what its mode needs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "export/conversion.h"

namespace {

ParseResult parse(const std::vector<std::string>& words, CliOptions* options) {
  std::vector<char*> argv = {const_cast<char*>("kiv-convert")};
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  *options = cli_options_defaults();
  return cli_parse(static_cast<int>(argv.size()), argv.data(), options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size && words.size() <= 24; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  CliOptions first, second;
  const ParseResult a = parse(words, &first);
  const ParseResult b = parse(words, &second);
  if (a.status != b.status || std::strcmp(a.message, b.message) != 0) std::abort();
  if (a.status == ParseStatus::UsageError) {
    const size_t length = strnlen(a.message, sizeof a.message);
    if (length == 0 || length == sizeof a.message) std::abort();  // the arguments it quotes may hold any byte
    return 0;
  }
  if (first.help || first.version) return 0;
  if (!first.input || first.inputs.empty() || first.inputs[0] != first.input) std::abort();
  if (first.info || first.output_dir || first.bank) {
    if (first.output) std::abort();
    return 0;
  }
  if (!first.output || first.inputs.size() != 1 || cli_export_kind(first) == 0) std::abort();
  if (first.rom.split && std::strcmp(first.output, "-") == 0 && cli_export_kind(first) == kExportDmc) std::abort();
  return 0;
}
