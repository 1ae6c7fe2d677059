/*
 * Turns many audio files into one set of sample banks with an include that describes them. Inputs
 * and the lines of @ lists become entries, each with its own copy of the options; every entry is
 * rendered in turn through one shared source record, equal results are folded together, and the
 * layout gives each a bank and an offset. The set is then either reported for --info or written.
 * Entries, renders, samples and places run in parallel, so index i means the same input in all of
 * them. Name clashes, failed renders and refused layouts end the run before anything is written.
 */
#include "cli/cli_bank.h"

#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_console.h"
#include "cli/cli_imported_files.h"
#include "cli/cli_info_json.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/cli_set_repair.h"
#include "cli/cli_shaping.h"
#include "export/bank_export.h"
#include "export/bank_include.h"
#include "export/include_writers.h"
#include "export/conversion.h"
#include "export/conversion_job.h"
#include "export/rom_layout.h"
#include "source/buffered_file.h"
#include "source/source_file.h"

namespace {

constexpr int32_t kManifestMaxBytes = 1 << 20;

// One sample of the bank: its file and the options it is shaped with.
struct BankEntry {
  std::string file;   // as given, or joined to the manifest's directory
  std::string where;  // how messages name it: the file, or "LIST:LINE: FILE"
  CliOptions options;
};

// The words of a manifest line: blanks between them, "double quotes" around a
// word with blanks, '#' at a word's start begins a comment.
std::vector<std::string> line_words(const std::string& line) {
  // Quotes may open and close inside a word and are dropped: a"b c"d is the one word ab cd, and ""
  // gives an empty word. There is no escape for a quote, and an unclosed one runs to the end of
  // the line. Counting '\r' as a blank lets lists with CRLF line ends read the same.
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    // Tested only between words, so kick#1.wav stays whole.
    if (at >= line.size() || line[at] == '#') break;
    std::string word;
    bool quoted = false;
    for (; at < line.size(); ++at) {
      const char c = line[at];
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t' || c == '\r')) break;
      word += c;
    }
    words.push_back(word);
  }
  return words;
}

bool is_absolute(const std::string& path) {
  // Both separators count on every platform, and so does a colon in second place, so C:kick.wav is
  // not joined to the list's folder.
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// The manifest's lines as entries; false, with the line named on err, for one
// that cannot be read.
bool read_manifest(const char* path, const CliOptions& base, std::vector<BankEntry>* entries, FILE* err) {
  BufferedFile file;
  if (!file_open_read(&file, path)) {
    fprintf(err, "kiv-convert: %s: cannot open the list\n", path);
    return false;
  }
  const int32_t size = file_size(&file);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  // The size is checked before the read but after text is allocated; an empty list is valid and
  // skips the read. The file is closed on both outcomes before the result is looked at.
  const bool read = size >= 0 && size <= kManifestMaxBytes &&
                    (size == 0 || file_read_exact(&file, text.data(), static_cast<uint32_t>(size)));
  file_close(&file);
  if (!read) {
    fprintf(err, "kiv-convert: %s: cannot read the list (at most 1 MiB)\n", path);
    return false;
  }
  std::string dir(path);
  // Keeps the separator, so names can be appended directly: lists/drums.txt gives lists/, and
  // kick.wav there becomes lists/kick.wav. A list named without a folder gives an empty prefix.
  const size_t cut = dir.find_last_of("/\\");
  dir = cut == std::string::npos ? "" : dir.substr(0, cut + 1);
  size_t start = 0;
  // Blank and comment lines advance the number too, so messages show the line as an editor counts
  // it. start moves on before the continue below, which would otherwise loop on the same line.
  for (int32_t number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string> words = line_words(text.substr(start, end - start));
    start = end + 1;
    if (words.empty()) continue;
    // Begins with the command line's options; the words after the file then change this entry's
    // copy alone.
    BankEntry entry{is_absolute(words[0]) ? words[0] : dir + words[0], "", base};
    entry.where = std::string(path) + ":" + std::to_string(number) + ": " + words[0];
    // Rules out an option without a file, "-" for standard input, and a list inside a list.
    if (words[0].empty() || words[0][0] == '-' || words[0][0] == '@') {
      fprintf(err, "kiv-convert: %s:%d: a line starts with its FILE, not '%s'\n", path, static_cast<int>(number),
              words[0].c_str());
      return false;
    }
    std::vector<const char*> option_words;
    for (size_t i = 1; i < words.size(); ++i) option_words.push_back(words[i].c_str());
    const ParseResult parsed = cli_parse_sample_options(option_words, &entry.options);
    // The 13 skipped below is the length of "kiv-convert: ", so the parser's messages must keep
    // that prefix.
    if (parsed.status != ParseStatus::Ok) {
      // The message starts "kiv-convert: "; the line goes after it.
      fprintf(err, "kiv-convert: %s:%d: %s\n", path, static_cast<int>(number), parsed.message + 13);
      return false;
    }
    entries->push_back(entry);
  }
  return true;
}

// A sample made: its bytes and the values of its table row.
struct Made {
  // Kept for the whole run: later samples are compared with these bytes, and the bank images are
  // built from them.
  DmcRender render;
  bool loop;
};

// One input shaped on its own and rendered as the .dmc it would write alone
// with --pad; none, or the text of why not (written to message).
const char* make_sample(ImportedFiles& imported, SourceFile* source, const BankEntry& entry, Made* made, char* message,
                        size_t capacity) {
  if (!imported.open(source, entry.file.c_str())) return source->message;
  // Copies, because cli_shape gets pointers to both and may adjust them; the entry keeps what was
  // asked for.
  RenderParams params = entry.options.params;
  RomOptions rom = entry.options.rom;
  // Set whatever the entry's options say, before shaping, so that shaping and rendering work with
  // the same choice.
  rom.pad = true;
  ShapeReport shape;
  const char* result =
      cli_shape(entry.options.shaping, source, &params, &rom, entry.options.model_output, &shape, message, capacity);
  // Rendered only when shaping gave no error text. The loop flag is taken from the shaped options,
  // not from the entry.
  if (!result) {
    const ConversionJob job{source, params, entry.options.model_output, rom, &g_conversion_counters};
    result = render_dmc_bytes(job, &made->render);
    made->loop = rom.loop;
  }
  // Reached after success and failure alike; only a failed open returns earlier. Rendering reads
  // from source, so it cannot be closed sooner.
  imported.close(source, entry.file.c_str());
  if (result) return result;
  const size_t bytes = made->render.bytes.size();
  // A bank sample has to play as one piece, so a longer one is refused here rather than split. The
  // text goes into the caller's buffer, which must outlive the returned pointer.
  if (bytes > static_cast<size_t>(kRomPieceMaxBytes)) {
    snprintf(message, capacity,
             "the .dmc is %lld bytes, longer than the %lld one sample can play (--fit lowers the rate to fit "
             "--max-bytes)",
             static_cast<long long>(bytes), static_cast<long long>(kRomPieceMaxBytes));
    return message;
  }
  return nullptr;
}

void print_json(FILE* out, const CliOptions& options, const BankSet& set, const std::vector<BankEntry>& entries) {
  // Indexed by the value of set.syntax, so the order here must follow that enum.
  static const char* const kFormats[] = {"ca65", "asm6", "nesasm", "c"};
  fputs("{\"bank\":", out);
  json_write_string(out, options.bank);
  fprintf(out, ",\"format\":\"%s\",\"bank_size\":%d,\"reserve_vectors\":%s,\"bank_count\":%d,\"fewest\":%s",
          kFormats[static_cast<int32_t>(set.syntax)], static_cast<int>(set.request.bank_size),
          set.request.reserve_vectors ? "true" : "false", static_cast<int>(set.layout.banks),
          set.layout.exact ? "true" : "false");
  fputs(",\"banks\":[", out);
  for (int32_t bank = 0; bank < set.layout.banks; ++bank)
    fprintf(out, "%s{\"bank\":%d,\"used\":%d,\"free\":%d}", bank > 0 ? "," : "", static_cast<int>(bank),
            static_cast<int>(set.layout.used[static_cast<size_t>(bank)]),
            static_cast<int>(set.layout.free[static_cast<size_t>(bank)]));
  fputs("],\"samples\":[", out);
  for (size_t i = 0; i < set.samples.size(); ++i) {
    const BankSample& sample = set.samples[i];
    const BankPlace& place = set.layout.places[i];
    // Register values depend on the sample and its place together, so they are worked out after
    // the layout and not stored.
    const BankRegisters r = bank_registers(sample, place);
    fputs(i > 0 ? ",{\"input\":" : "{\"input\":", out);
    json_write_string(out, entries[i].file.c_str());
    fputs(",\"label\":", out);
    json_write_string(out, sample.label);
    fprintf(out,
            ",\"bank\":%d,\"address\":%d,\"bytes\":%d,\"reg_4010\":%u,\"reg_4011\":%u,\"reg_4012\":%u,"
            "\"reg_4013\":%u,\"same_as\":",
            static_cast<int>(place.bank), static_cast<int>(kBankBase + place.offset), static_cast<int>(sample.bytes),
            static_cast<unsigned>(r.rate), static_cast<unsigned>(r.level), static_cast<unsigned>(r.address),
            static_cast<unsigned>(r.length));
    // A sample that holds its own bytes points to itself and prints null; a repeat prints the
    // label of the sample whose bytes it uses.
    if (sample.same_as == static_cast<int32_t>(i)) {
      fputs("null}", out);
    } else {
      json_write_string(out, set.samples[static_cast<size_t>(sample.same_as)].label);
      fputc('}', out);
    }
  }
  fputs("]}\n", out);
}

// The same facts as print_json, for a reader: addresses and registers in the $ hex notation, and
// the shared bytes named only for a repeat.
void print_layout(FILE* out, const BankSet& set, const std::vector<BankEntry>& entries) {
  fprintf(out, "banks: %d of %d bytes%s\n", static_cast<int>(set.layout.banks), static_cast<int>(set.request.bank_size),
          set.layout.exact ? " (the fewest there are)" : "");
  for (int32_t bank = 0; bank < set.layout.banks; ++bank)
    fprintf(out, "bank %d: %d bytes used, %d free\n", static_cast<int>(bank),
            static_cast<int>(set.layout.used[static_cast<size_t>(bank)]),
            static_cast<int>(set.layout.free[static_cast<size_t>(bank)]));
  for (size_t i = 0; i < set.samples.size(); ++i) {
    const BankSample& s = set.samples[i];
    const BankPlace& p = set.layout.places[i];
    const BankRegisters r = bank_registers(s, p);
    fprintf(out, "%s: %s, bank %d at $%04X, %d bytes, $4010 $%02X $4011 $%02X $4012 $%02X $4013 $%02X%s%s\n",
            entries[i].file.c_str(), s.label, static_cast<int>(p.bank), static_cast<unsigned>(kBankBase + p.offset),
            static_cast<int>(s.bytes), static_cast<unsigned>(r.rate), static_cast<unsigned>(r.level),
            static_cast<unsigned>(r.address), static_cast<unsigned>(r.length),
            s.same_as == static_cast<int32_t>(i) ? "" : ", the bytes of ",
            s.same_as == static_cast<int32_t>(i) ? "" : set.samples[static_cast<size_t>(s.same_as)].label);
  }
}

// Returns the exit code so a caller can report and leave in one statement. Its text holds only
// before write_bank_set has run.
int refuse(FILE* err, const char* where, const char* text) {
  fprintf(err, "kiv-convert: %s: %s; nothing was written\n", where, text);
  return kExitFailed;
}

}  // namespace

int cli_run_bank(const CliOptions& options, FILE* out, FILE* err) {
  std::vector<BankEntry> entries;
  for (const char* input : options.inputs) {
    // An @ input adds one entry for each line that names a file, in place, so the samples keep the
    // order of the command line.
    if (input[0] == '@') {
      if (!read_manifest(input + 1, options, &entries, err)) return kExitUsage;
      continue;
    }
    entries.push_back(BankEntry{input, input, options});
  }
  // Happens when the lists hold nothing but blank lines and comments.
  if (entries.empty()) {
    fprintf(err, "kiv-convert: no sample to put in a bank: the lists name no FILE\n");
    return kExitUsage;
  }
  // The export kind is worked out from the output name, so a copy of the options carries the
  // bank's name there to pick the include's syntax.
  CliOptions as_output = options;
  as_output.output = options.bank;
  BankSet set{};
  set.syntax = include_syntax_of(cli_export_kind(as_output));
  include_label_from_path(options.bank, set.name);
  set.segment = options.rom.segment ? options.rom.segment : kDefaultSegment;
  set.request = BankRequest{options.bank_size, options.reserve_vectors};
  // Sized once to match entries, so samples[i] belongs to entries[i] from here on.
  set.samples.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) include_label_from_path(entries[i].file.c_str(), set.samples[i].label);
  // Names are looked at before anything is converted, and again with the banks.
  const BankNameClash early = bank_name_clash(set);
  if (!early.name.empty()) {
    // A negative first means the clash is with the name of the bank itself, so the message points
    // to --bank instead of an entry.
    const std::string first =
        early.first < 0 ? std::string("--bank=") + options.bank : entries[static_cast<size_t>(early.first)].where;
    fprintf(err, "kiv-convert: %s and %s would both define '%s' in the include; rename one; nothing was written\n",
            first.c_str(), entries[static_cast<size_t>(early.second)].where.c_str(), early.name.c_str());
    return kExitUsage;
  }

  conversion_counters_reset();
  // From here an interrupt asks for a cancel instead of ending the process. Each return below
  // first calls console_default_interrupt, and a new one must do so too.
  console_cancel_on_interrupt();
  std::vector<Made> made(entries.size());
  SourceFile source{};
  source_init_slot(&source);
  const char* failed = nullptr;
  size_t failed_at = 0;
  char message[256];
  ImportedFiles imported;  // inputs that are not RIFF/WAVE, decoded
  // Stops at the first failure. failed_at is set after each sample, so it then names the entry
  // that failed.
  for (size_t i = 0; i < entries.size() && !failed; ++i) {
    failed = make_sample(imported, &source, entries[i], &made[i], message, sizeof message);
    failed_at = i;
  }
  source_release(&source);
  // A cancel is told from other failures by its text. It exits with the signal's number added to
  // the base, as shells report an interrupted program.
  if (failed && strcmp(failed, kTextCancelled) == 0) {
    console_default_interrupt();
    if (!options.quiet) fprintf(err, "kiv-convert: %s\n", kTextCancelled);
    return kExitSignalBase + console_interrupt_signal();
  }
  if (failed) {
    console_default_interrupt();
    return refuse(err, entries[failed_at].where.c_str(), failed);
  }

  // Equal bytes are stored once: the first sample with them holds the place.
  std::vector<int32_t> item_bytes, same_as;
  for (size_t i = 0; i < entries.size(); ++i) {
    BankSample& sample = set.samples[i];
    sample.bytes = static_cast<int32_t>(made[i].render.bytes.size());
    sample.rate_index = made[i].render.rate_index;
    sample.loop = made[i].loop;
    sample.start_level = made[i].render.start_level;
    sample.same_as = static_cast<int32_t>(i);
    const std::vector<uint8_t>& mine = made[i].render.bytes;
    // Compares only with samples that hold their own bytes, so same_as leads straight to the
    // holder and never through a chain: three equal samples give 0, 0, 0.
    for (size_t j = 0; j < i && sample.same_as == static_cast<int32_t>(i); ++j) {
      const std::vector<uint8_t>& theirs = made[j].render.bytes;
      if (set.samples[j].same_as == static_cast<int32_t>(j) && theirs.size() == mine.size() &&
          memcmp(theirs.data(), mine.data(), mine.size()) == 0)
        sample.same_as = static_cast<int32_t>(j);
    }
    item_bytes.push_back(sample.bytes);
    same_as.push_back(sample.same_as);
  }
  set.layout = bank_layout(item_bytes, same_as, set.request);
  // A negative refused_item means no single sample is to blame, so the message names the bank set
  // instead.
  if (set.layout.refusal) {
    console_default_interrupt();
    const char* where = set.layout.refused_item >= 0
                            ? entries[static_cast<size_t>(set.layout.refused_item)].where.c_str()
                            : options.bank;
    return refuse(err, where, set.layout.refusal);
  }
  const BankNameClash late = bank_name_clash(set);
  if (!late.name.empty()) {
    console_default_interrupt();
    fprintf(err, "kiv-convert: %s would define '%s' twice in the include; rename it; nothing was written\n",
            entries[static_cast<size_t>(late.second)].where.c_str(), late.name.c_str());
    return kExitUsage;
  }

  if (options.info) {
    console_default_interrupt();
    if (options.json) {
      print_json(out, options, set, entries);
    } else {
      print_layout(out, set, entries);
    }
    // Output is buffered, so a full disk may show only at the flush; the exit code has to wait for
    // it.
    return fflush(out) == 0 && !ferror(out) ? kExitOk : kExitFailed;
  }
  // Pointers into made, which must not be resized or destroyed until bank_images has used them.
  std::vector<const std::vector<uint8_t>*> bytes;
  for (const Made& m : made) bytes.push_back(&m.render.bytes);
  const std::vector<std::vector<uint8_t>> images = bank_images(set, bytes);
  const char* result = write_bank_set(options.bank, set, images, &g_conversion_counters);
  // Restored only after the writing, so an interrupt during it comes back as a cancelled result,
  // handled below.
  console_default_interrupt();
  cli_report_set_repair(err, options.bank, g_conversion_counters);
  if (result && strcmp(result, kTextCancelled) == 0) {
    if (!options.quiet) fprintf(err, "kiv-convert: %s\n", result);
    return kExitSignalBase + console_interrupt_signal();
  }
  if (result) {
    // The failure record may name the very file that could not be written; when it names none, the
    // bank's name stands in.
    const ConversionFailure& failure = conversion_failure();
    cli_print_failure(err, failure.file[0] ? failure.file : options.bank, result, failure.reason);
    return kExitFailed;
  }
  if (!options.quiet) {
    // Summed over the banks, so bytes that several samples share are not added once per sample,
    // while the sample count below includes every entry.
    int64_t used = 0, free = 0;
    for (int32_t bank = 0; bank < set.layout.banks; ++bank) {
      used += set.layout.used[static_cast<size_t>(bank)];
      free += set.layout.free[static_cast<size_t>(bank)];
    }
    fprintf(err, "%s: %d samples in %d bank%s, %lld bytes used, %lld free\n", options.bank,
            static_cast<int>(entries.size()), static_cast<int>(set.layout.banks), set.layout.banks == 1 ? "" : "s",
            static_cast<long long>(used), static_cast<long long>(free));
  }
  return kExitOk;
}
