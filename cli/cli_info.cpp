/*
 * Walks the inputs in order and reports on each, carrying on after a failure so that one bad input
 * does not hide the rest. A .dmc goes to its own describer; other inputs are opened, shaped, set
 * up as for a conversion and then printed as text or JSON. They all pass through the one current
 * source, which is closed before the next input is opened.
 */
#include "cli/cli_info.h"

#include <cstring>

#include "cli/cli_dmc_input.h"
#include "cli/cli_imported_files.h"
#include "cli/cli_info_json.h"
#include "cli/cli_info_text.h"
#include "cli/cli_input.h"
#include "cli/cli_options.h"
#include "cli/cli_outcome.h"
#include "cli/cli_shaping.h"
#include "cli/cli_streams.h"
#include "engine/render_setup.h"
#include "engine/render_state.h"
#include "export/dmc_input.h"
#include "source/source_file.h"

int cli_run_info(const CliOptions& options, const StdStreams& streams, const char* stdin_refused, FILE* out,
                 FILE* err) {
  ImportedFiles imported;
  const bool several = options.inputs.size() > 1;
  bool any_failed = false;
  size_t described = 0;
  SourceFile* source = current_source();
  for (const char* input : options.inputs) {
    const char* error = nullptr;  // the input cannot be opened
    bool refused = false;         // its settings cannot be converted
    // Several text reports are headed by their names.
    const auto heading = [&] {
      // The blank line separates reports, so the first one goes without it.
      if (several && !options.json) fprintf(out, "%sinput: %s\n", described > 0 ? "\n" : "", input);
      described++;
    };
    if (has_dmc_extension(input)) {
      heading();
      cli_describe_dmc(options, input, out, err, &error);
    } else if (stdin_refused && strcmp(input, "-") == 0) {
      error = stdin_refused;
      cli_print_failure(err, cli_input_name(input), error, nullptr);
    } else if (cli_open_input(streams, imported, input, source, err, &error)) {
      // Each input is shaped on its own, as in a batch.
      RenderParams params = options.params;
      // Shaping may change both of these, so it works on copies and the next input starts again
      // from the options as given.
      RomOptions rom = options.rom;
      ShapeReport shape;
      char refusal[256];
      refused = cli_shape(options.shaping, source, &params, &rom, options.model_output, &shape, refusal,
                          sizeof refusal) != nullptr;
      if (refused) cli_print_failure(err, cli_input_name(input), refusal, nullptr);
      // Refused settings still get their object with --json, with the refusal as its result; in
      // text the line on err is all there is.
      if (!refused || options.json) {
        RenderState state;
        render_state_init(&state);
        render_setup(&state, source, &params, options.model_output);
        heading();
        if (options.json) {
          cli_print_info_json(out, input, source, &state, rom, options.shaping, shape, refused ? refusal : nullptr,
                              imported.format_of(input));
        } else {
          cli_print_info(out, source, &state, rom, imported.format_of(input));
          cli_print_shape(out, options.shaping, shape, source->sample_rate);
        }
      }
      // Closing lets go of the decoded image, so format_of has to be asked before this.
      imported.close(source, input);
    }
    if (!error && !refused) continue;
    any_failed = true;
    // Only an input that failed to open needs an object here. A refused one has already printed
    // its own, which keeps it to one line per input.
    if (error && options.json) cli_print_info_json_failure(out, input, error);
  }
  const int written = cli_finish_report(out, err);
  // A failure to finish the report outranks a failed input in the exit code.
  return written == kExitOk && any_failed ? kExitFailed : written;
}
