#include "cli/cli_run.h"

#include <cstring>

#include "cli/cli_bank.h"
#include "cli/cli_batch.h"
#include "cli/cli_convert.h"
#include "cli/cli_dmc_input.h"
#include "cli/cli_info.h"
#include "cli/cli_options.h"
#include "cli/cli_set_repair.h"
#include "cli/cli_streams.h"

#ifndef KIV_VERSION
#define KIV_VERSION "0"
#endif

int cli_main(int argc, char** argv, FILE* out, FILE* err) { return cli_main(argc, argv, stdin, out, err); }

int cli_main(int argc, char** argv, FILE* in, FILE* out, FILE* err) {
  CliOptions options = cli_options_defaults();
  ParseResult parsed = cli_parse(argc, argv, &options);
  if (parsed.status != ParseStatus::Ok) {
    fprintf(err, "%s\n", parsed.message);
    return kExitUsage;
  }
  if (options.help) {
    cli_print_help(out);
    return cli_finish_report(out, err);
  }
  if (options.version) {
    fprintf(out, "kiv-convert %s\n", KIV_VERSION);
    return cli_finish_report(out, err);
  }
  if (options.bank) return cli_run_bank(options, out, err);
  if (options.output_dir) return cli_run_batch(options, err);
  // A set left half committed under a name --info is asked about is made whole
  // first, so that what is described is one set.
  bool sets_whole = true;
  if (options.info)
    for (const char* input : options.inputs)
      if (strcmp(input, "-") != 0) sets_whole = cli_repair_set_of(err, input) && sets_whole;
  // A .dmc INPUT on its own; in a list or as JSON it is described there.
  const bool info_list = options.info && (options.json || options.inputs.size() > 1);
  if (cli_is_dmc_input(options) && !info_list) {
    const int done = cli_run_dmc_input(options, out, err);
    return sets_whole ? done : kExitFailed;
  }

  const StreamRefusal terminal = streams_refuse_terminals(options, in, out);
  if (terminal.text) {
    cli_print_failure(err, terminal.stream, terminal.text, nullptr);
    return kExitUsage;
  }
  StdStreams streams(in, out);
  // For --info an empty standard input is one input that failed; the others are still described.
  const char* stdin_refused = streams.open(options);
  if (stdin_refused && !options.info) {
    cli_print_failure(err, "standard input", stdin_refused, nullptr);
    return kExitFailed;
  }
  if (options.info) {
    const int described = cli_run_info(options, streams, stdin_refused, out, err);
    return sets_whole ? described : kExitFailed;
  }

  return cli_run_convert(options, streams, out, err);
}
