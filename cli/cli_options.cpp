/*
 * Turns command-line words into a CliOptions, driven by the table kOptions, whose rows hold an
 * option's name, value kind, range, help and the function that stores it. parse_words finds the
 * row for a word and apply_value checks and stores its value; combinations are checked only after
 * the last word, because options may come in any order. cli_parse does this for a whole command
 * line, cli_parse_sample_options for the words of one sample, and cli_apply_option for a single
 * option. The help and the option facts are read from the same table, and a refusal comes back as
 * a ParseResult with its message.
 */
#include "cli/cli_options.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/param_ranges.h"
#include "engine/rate_math.h"
#include "export/bank_layout.h"
#include "export/conversion.h"
#include "export/dmc_input.h"
#include "export/include_writers.h"

namespace {

// Text: any value, checked by apply_text. OptionalInteger: only "--name=N", or
// the bare option, which takes implied.
enum class ValueKind { None, Integer, Choice, Text, OptionalInteger };

// One option. A Text row leaves apply null and sets apply_text; the other kinds do the opposite.
// The callers pick the function by kind without testing for null, so a row must set the one that
// fits its kind.
struct OptionRow {
  const char* name;  // long name, after "--"
  char short_name;   // after "-", or 0
  ValueKind kind;
  int32_t min, max;  // Integer: the accepted range
  // Choice: names separated by '|'; the value is the index; Text and
  // OptionalInteger: what the value names
  const char* choices;
  // A line break in the text starts a new line under the help column in cli_print_help, so the
  // lines are broken by hand to fit the width.
  const char* help;
  // Gets the checked number for Integer and OptionalInteger, the index among choices for Choice,
  // and an ignored 0 for None. It cannot refuse, so the range has to be checked before the call.
  void (*apply)(CliOptions* options, int32_t value);
  // Text: takes the value itself, or gives the message for a value it refuses.
  const char* (*apply_text)(CliOptions* options, const char* value) = nullptr;
  int32_t implied = 0;  // OptionalInteger without a value
};

// The order of the rows is the order of the help and the index that cli_option_facts takes. In a
// Choice row the order of the names matters too, as apply gets only the index: "wav" is index 1 in
// --format, and its function stores that plus 1 as the OutputFormat. Reordering the names without
// the enum would select another format.
const OptionRow kOptions[] = {
    {"amp", 0, ValueKind::Integer, kAmpRange.min, kAmpRange.max, nullptr, "gain in percent (default 100)",
     [](CliOptions* o, int32_t v) {
       // The flag is kept beside the value because the value alone cannot show that the option was
       // given: --amp=100 equals the default and must still clash with --normalize.
       o->params.amp = v;
       o->shaping.amp_given = true;
     }},
    {"pitch", 0, ValueKind::Integer, kPitchRange.min, kPitchRange.max, nullptr,
     "transposition in tenths of a semitone (default 0)", [](CliOptions* o, int32_t v) { o->params.pitch = v; }},
    {"low", 0, ValueKind::Integer, kBandRange.min, kBandRange.max, nullptr, "gain in dB below 300 Hz (default 0)",
     [](CliOptions* o, int32_t v) { o->params.low = v; }},
    {"mid", 0, ValueKind::Integer, kBandRange.min, kBandRange.max, nullptr,
     "gain in dB from 300 Hz to 3 kHz (default 0)", [](CliOptions* o, int32_t v) { o->params.mid = v; }},
    {"high", 0, ValueKind::Integer, kBandRange.min, kBandRange.max, nullptr, "gain in dB above 3 kHz (default 0)",
     [](CliOptions* o, int32_t v) { o->params.high = v; }},
    {"encode", 0, ValueKind::Integer, kRateIndexRange.min, kRateIndexRange.max, nullptr,
     "DMC rate index to encode at (default 15)", [](CliOptions* o, int32_t v) { o->params.encode = v; }},
    {"decode", 0, ValueKind::Integer, kRateIndexRange.min, kRateIndexRange.max, nullptr,
     "DMC rate index the .wav plays back at (default 15)",
     [](CliOptions* o, int32_t v) {
       // As with --amp, the flag tells an explicit --decode=15 from the untouched default of 15.
       o->params.decode = v;
       o->shaping.decode_given = true;
     }},
    {"bits", 0, ValueKind::Integer, kDacBitsRange.min, kDacBitsRange.max, nullptr,
     "DAC resolution of the .wav rendering (default 7)", [](CliOptions* o, int32_t v) { o->params.bits = v; }},
    {"region", 0, ValueKind::Choice, 0, 0, "ntsc|pal",
     "the console whose CPU clock and rate table the rates\n"
     "follow (default ntsc)",
     [](CliOptions* o, int32_t v) { o->params.region = v == 0 ? kRegionNtsc : kRegionPal; }},
    {"bit-reverse", 0, ValueKind::None, 0, 0, nullptr, "reverse the bit order of every .dmc byte",
     [](CliOptions* o, int32_t) { o->params.bit_reverse = true; }},
    {"no-model", 0, ValueKind::None, 0, 0, nullptr, "write the plain DAC levels to the .wav, no analog model",
     [](CliOptions* o, int32_t) { o->model_output = false; }},
    {"format", 0, ValueKind::Choice, 0, 0, "dmc|wav|ca65|asm6|nesasm|c",
     "output format (default: OUTPUT's extension, .dmc,\n"
     ".wav, .s for ca65, .asm for asm6, .h for C); the\n"
     "last four write the .dmc bytes as an include file",
     [](CliOptions* o, int32_t v) { o->format = static_cast<OutputFormat>(v + 1); }},
    {"segment", 0, ValueKind::Text, 0, 0, "NAME",
     "segment of the bytes in a ca65 include or in a C\n"
     "header (--format=c, for cc65) (default DPCM)",
     nullptr,
     [](CliOptions* o, const char* v) -> const char* {
       // The returned words complete the message "--segment must be ..., not '...'", so a refusal
       // is a phrase and not a sentence. The same holds for the other Text rows.
       if (!include_segment_is_valid(v)) return "letters, digits and '_', not starting with a digit, at most 32";
       o->rom.segment = v;
       return nullptr;
     }},
    {"encoder", 0, ValueKind::Choice, 0, 0, kDmcEncoderChoices,
     "how the bits are chosen: greedy compares each target\n"
     "with the counter, as the window does; trellis searches\n"
     "ahead for the bits of least squared error; heard\n"
     "searches for the bits whose modelled output is nearest\n"
     "the source, letting the counter's mean drift from 64\n"
     "(the output's high-pass hides it; on the console a\n"
     "lower counter also plays the triangle and noise\n"
     "louder meanwhile) and ending near the end level\n"
     "(default greedy)",
     [](CliOptions* o, int32_t v) { o->rom.encoder = kDmcEncoders[v].encoder; }},
    {"pad", 0, ValueKind::None, 0, 0, nullptr,
     "lengthen the .dmc to 16n + 1 bytes, a length the\n"
     "console's sample length register can play, with bits\n"
     "that walk the counter to the centre (with --split: the\n"
     "last piece); a .wav sounds the padding too",
     [](CliOptions* o, int32_t) { o->rom.pad = true; }},
    {"split", 0, ValueKind::None, 0, 0, nullptr,
     "write OUTPUT as pieces NAME.000.EXT, NAME.001.EXT, ...\n"
     "of at most 4081 bytes, all but the last 16n + 1 bytes\n"
     "long, to play back to back; pieces left by an earlier,\n"
     "longer split are removed; a .wav stays one file",
     [](CliOptions* o, int32_t) { o->rom.split = true; }},
    {"start-level", 0, ValueKind::Integer, kLevelRange.min, kLevelRange.max, nullptr,
     "the console's counter before the first bit: the value\n"
     "a player writes to $4011, or 0 for one that never does\n"
     "(default 64)",
     [](CliOptions* o, int32_t v) { o->params.start_level = v; }},
    {"end-level", 0, ValueKind::Integer, kLevelRange.min, kLevelRange.max, nullptr,
     "the level the fill after the last bit walks to (with\n"
     "--pad the padding); the searches end within one step\n"
     "of it (default: the fill walks to 64)",
     [](CliOptions* o, int32_t v) { o->rom.end_level = v; }},
    {"start", 0, ValueKind::Text, 0, 0, "TIME",
     "where the sample starts in INPUT: seconds with a\n"
     "decimal point (1.5) or frames with a trailing f\n"
     "(66150f); before conditioning, as if INPUT began there",
     nullptr, [](CliOptions* o, const char* v) { return parse_span_time(v, &o->shaping.start); }},
    {"end", 0, ValueKind::Text, 0, 0, "TIME",
     "where the sample ends in INPUT (that frame is not\n"
     "kept), as --start; past INPUT's end: its end",
     nullptr, [](CliOptions* o, const char* v) { return parse_span_time(v, &o->shaping.end); }},
    {"trim", 0, ValueKind::OptionalInteger, -120, 0, "DB",
     "drop the start and the end of the span while the mixed\n"
     "signal stays below DB dBFS (default -48), before gain",
     [](CliOptions* o, int32_t v) {
       // A separate flag switches trimming on, since every number in the range, 0 included, is a
       // usable level and none is left to mean "off".
       o->shaping.trim = true;
       o->shaping.trim_db = v;
     },
     nullptr, kDefaultTrimDb},
    {"normalize", 0, ValueKind::OptionalInteger, -60, 0, "DB",
     "instead of --amp, the gain (in steps of 1/65536) that\n"
     "puts the conditioned peak at DB dBFS (default -1)",
     [](CliOptions* o, int32_t v) {
       // Needs its own flag for the same reason: 0 dB is a valid peak level.
       o->shaping.normalize = true;
       o->shaping.normalize_db = v;
     },
     nullptr, kDefaultNormalizeDb},
    {"dc-block", 0, ValueKind::None, 0, 0, nullptr, "remove the kept span's mean before conditioning",
     [](CliOptions* o, int32_t) { o->shaping.dc_block = true; }},
    {"max-bytes", 0, ValueKind::Integer, kByteBudgetRange.min, kByteBudgetRange.max, nullptr,
     "the .dmc's byte budget for --fit and for the note on\n"
     "a long .dmc (default 4081, the longest sample)",
     [](CliOptions* o, int32_t v) { o->shaping.max_bytes = v; }},
    {"fit", 0, ValueKind::None, 0, 0, nullptr,
     "encode at the highest rate whose .dmc (padded or\n"
     "looped as asked) fits --max-bytes, and decode at it\n"
     "unless --decode is given",
     [](CliOptions* o, int32_t) { o->shaping.fit = true; }},
    {"loop", 0, ValueKind::None, 0, 0, nullptr,
     "make the .dmc loop seamlessly on the console's loop\n"
     "flag: 16n + 1 bytes whose last bits walk the counter\n"
     "back to the level the sample starts from",
     [](CliOptions* o, int32_t) { o->shaping.loop = true; }},
    {"output-dir", 0, ValueKind::Text, 0, 0, "DIR",
     "convert every INPUT into DIR, each output named after\n"
     "its input with the format's extension (default .dmc)",
     nullptr,
     [](CliOptions* o, const char* v) -> const char* {
       // An empty word is still a non-null pointer, and the later tests of output_dir would take
       // it as a directory that was given.
       if (v[0] == '\0') return "a directory";
       // Keeps the pointer and not a copy, so the word must live as long as the options do.
       o->output_dir = v;
       return nullptr;
     }},
    {"bank", 0, ValueKind::Text, 0, 0, "OUT",
     "pack every INPUT into DMC banks at $C000: one include\n"
     "OUT (its extension, or --format, tells the syntax) with\n"
     "each sample's bank, $4012, $4013, $4010 and $4011, and\n"
     "an image a bank: OUT's name with .bank0.bin, ...;\n"
     "INPUT @LIST reads a manifest, a line a sample: FILE\n"
     "[OPTIONS] over the command line's for that sample",
     nullptr,
     [](CliOptions* o, const char* v) -> const char* {
       // Refused for the same reason as an empty --output-dir: the pointer would count as a bank
       // that was given.
       if (v[0] == '\0') return "a file name";
       o->bank = v;
       return nullptr;
     }},
    {"bank-size", 0, ValueKind::Text, 0, 0, "N", "bytes a bank: 4096, 8192 or 16384 (default 16384,\n$C000-$FFFF)",
     nullptr,
     [](CliOptions* o, const char* v) -> const char* {
       // Compares the text and not the number, so only the plain spelling of a listed size
       // matches; "08192" or "+8192" is refused.
       for (int32_t size : kBankSizes)
         if (strcmp(v, std::to_string(size).c_str()) == 0) {
           o->bank_size = size;
           // Lets cli_parse refuse --bank-size without --bank even when the size given is the
           // default one.
           o->bank_size_given = true;
           return nullptr;
         }
       return "4096, 8192 or 16384";
     }},
    {"reserve-vectors", 0, ValueKind::None, 0, 0, nullptr, "keep $FFFA-$FFFF of the last bank free for the vectors",
     [](CliOptions* o, int32_t) { o->reserve_vectors = true; }},
    {"jobs", 'j', ValueKind::Integer, 1, 1024, nullptr,
     "conversions at once with --output-dir (default: the\n"
     "number of cores)",
     [](CliOptions* o, int32_t v) { o->jobs = v; }},
    {"quiet", 'q', ValueKind::None, 0, 0, nullptr, "no progress bar", [](CliOptions* o, int32_t) { o->quiet = true; }},
    {"info", 0, ValueKind::None, 0, 0, nullptr,
     "describe INPUT and the output the settings give, with\n"
     "the padded size and the pieces for --pad and --split;\n"
     "write nothing",
     [](CliOptions* o, int32_t) { o->info = true; }},
    {"json", 0, ValueKind::None, 0, 0, nullptr,
     "--info as one JSON object per INPUT on a line; the\n"
     "fields are in the man page (man kiv-convert)",
     [](CliOptions* o, int32_t) { o->json = true; }},
    {"help", 'h', ValueKind::None, 0, 0, nullptr, "show this help", [](CliOptions* o, int32_t) { o->help = true; }},
    {"version", 0, ValueKind::None, 0, 0, nullptr, "show the version",
     [](CliOptions* o, int32_t) { o->version = true; }},
};

ParseResult ok() {
  ParseResult result;
  result.status = ParseStatus::Ok;
  result.message[0] = '\0';
  return result;
}

// Every message gets the program's name in front and is cut to the room left in the fixed buffer.
// The attribute makes the compiler check the arguments against the format, which matters because
// the words of the user are passed as %s arguments and never as the format itself.
[[gnu::format(printf, 1, 2)]] ParseResult usage_error(const char* format, ...) {
  ParseResult result;
  result.status = ParseStatus::UsageError;
  int used = snprintf(result.message, sizeof result.message, "kiv-convert: ");
  va_list args;
  va_start(args, format);
  vsnprintf(result.message + used, sizeof result.message - static_cast<size_t>(used), format, args);
  va_end(args);
  return result;
}

// What an option accepts, for its messages: "0..400", "dmc or wav".
void describe_values(const OptionRow& row, char* out, size_t capacity) {
  if (row.kind == ValueKind::Text) {
    // For Text, choices is the name of the value, such as "TIME", and not a list to pick from.
    snprintf(out, capacity, "%s", row.choices);
    return;
  }
  if (row.kind == ValueKind::Integer || row.kind == ValueKind::OptionalInteger) {
    snprintf(out, capacity, "%ld..%ld", static_cast<long>(row.min), static_cast<long>(row.max));
    return;
  }
  size_t used = 0;
  out[0] = '\0';
  // Rewrites "ntsc|pal" as "ntsc or pal". The 5 is the longest step, the four characters of " or
  // ", plus the final zero, so a step that begins always fits; a list too long for the buffer is
  // cut.
  for (const char* c = row.choices; *c && used + 5 < capacity; c++) {
    if (*c == '|') {
      used += static_cast<size_t>(snprintf(out + used, capacity - used, " or "));
    } else {
      out[used++] = *c;
      out[used] = '\0';
    }
  }
}

// The index of value among row.choices, or -1.
int32_t find_choice(const OptionRow& row, const char* value) {
  // Walks the list a name at a time, counting the separators passed: in "dmc|wav|ca65", "ca65" is
  // found after two of them and gives 2.
  int32_t index = 0;
  const char* start = row.choices;
  for (;;) {
    const char* end = strchr(start, '|');
    size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
    // The lengths have to agree as well, or "wa" would match "wav" by its first letters. The
    // comparison is case-sensitive.
    if (strlen(value) == length && strncmp(start, value, length) == 0) return index;
    if (!end) return -1;
    start = end + 1;
    index++;
  }
}

// Checks a value and stores it only if it passes. value must not be null, and a row of kind None
// must not come here: it has no choices to search, so both callers deal with flags first.
ParseResult apply_value(const OptionRow& row, const char* value, CliOptions* options) {
  if (row.kind == ValueKind::Text) {
    const char* refusal = row.apply_text(options, value);
    if (refusal) return usage_error("--%s must be %s, not '%s'", row.name, refusal, value);
    return ok();
  }
  char range[64];
  describe_values(row, range, sizeof range);
  if (row.kind == ValueKind::Integer || row.kind == ValueKind::OptionalInteger) {
    char* end = nullptr;
    // strtoll reports overflow through errno but does not reset it on success, so a value left by
    // an earlier call would make a good number look bad.
    errno = 0;
    // strtoll skips leading white space; a number given with it is malformed.
    const bool starts_with_digit_or_sign = value[0] == '-' || value[0] == '+' || (value[0] >= '0' && value[0] <= '9');
    long long number = strtoll(value, &end, 10);
    // Each test catches something else: an empty value has no digit or sign to start with, "12x"
    // leaves end at the x, "-" alone is not converted and leaves end at its start, and a number
    // beyond 64 bits sets errno. The range is tested on the 64-bit number, before the cast to 32
    // bits could change it.
    if (!starts_with_digit_or_sign || *end != '\0' || errno != 0 || number < row.min || number > row.max)
      return usage_error("--%s must be a whole number in %s, not '%s'", row.name, range, value);
    row.apply(options, static_cast<int32_t>(number));
    return ok();
  }
  int32_t index = find_choice(row, value);
  if (index < 0) return usage_error("--%s must be %s, not '%s'", row.name, range, value);
  row.apply(options, index);
  return ok();
}

// Takes a length because the name may be followed by "=value" in the same word: for "pitch=-50"
// the length is 5. Only the full name matches; an abbreviation gives null.
const OptionRow* find_long(const char* name, size_t length) {
  for (const OptionRow& row : kOptions)
    if (strlen(row.name) == length && strncmp(row.name, name, length) == 0) return &row;
  return nullptr;
}

const OptionRow* find_short(char name) {
  // Rows without a short name hold 0 there and are passed over.
  for (const OptionRow& row : kOptions)
    if (row.short_name != 0 && row.short_name == name) return &row;
  return nullptr;
}

// Options that cannot go together, or a span that is empty in any source.
ParseResult check_shaping_options(const CliOptions& o) {
  // Returns at the first conflict found. It needs the final state of the options, so it runs after
  // the last word has been applied and not while words are read.
  const CliShaping& s = o.shaping;
  if (s.normalize && s.amp_given) return usage_error("--normalize sets the gain: give it or --amp, not both");
  if (s.loop && o.rom.split) return usage_error("--loop makes one sample that repeats; it cannot be --split");
  // A negative end_level stands for one that was not set, so the default passes. A set level
  // passes only if it equals the start level, because a loop comes back to where it began.
  if (s.loop && o.rom.end_level >= 0 && o.rom.end_level != o.params.start_level)
    return usage_error("--loop ends on the start level; --end-level cannot be another");
  // Tested by value and not by a flag, so an --encode that repeats the default rate does not
  // conflict.
  if (s.fit && o.params.encode != kRenderParamsDefaults.encode)
    return usage_error("--fit chooses the encode rate: give it or --encode, not both");
  // A start in seconds and an end in frames cannot be compared before the sample rate is known, so
  // mixed units are let through here.
  if (s.start.given && s.end.given && s.start.in_frames == s.end.in_frames) {
    // In the same unit the order does not depend on the source's rate.
    const SpanTime& a = s.start;
    const SpanTime& b = s.end;
    // A time is held as its digits and a count of decimals, so both are brought to the same count
    // before comparing. With --start=1.5 and --end=1.25, 15 with one decimal becomes 150 and is
    // compared with 125, which refuses the pair. A product that would not fit in 64 bits stays at
    // INT64_MAX instead of overflowing.
    int64_t av = a.value, bv = b.value;
    for (int32_t i = a.decimals; i < b.decimals; ++i) av = av > INT64_MAX / 10 ? INT64_MAX : av * 10;
    for (int32_t i = b.decimals; i < a.decimals; ++i) bv = bv > INT64_MAX / 10 ? INT64_MAX : bv * 10;
    // Equal times are refused too: the end frame is not kept, so the span would be empty.
    if (bv <= av) return usage_error("--end must come after --start");
  }
  return ok();
}

// A bank set: INPUT... (and @LIST) with --bank=OUT, or with --info as well.
ParseResult check_bank_options(const CliOptions& o) {
  // cli_parse returns straight from here for a bank, so the checks that its later lines make for
  // other modes, such as a missing INPUT or --json without --info, are made here as well.
  if (o.inputs.empty()) return usage_error("missing INPUT (usage: kiv-convert [OPTIONS] INPUT... --bank=OUT)");
  if (o.json && !o.info) return usage_error("--json goes with --info");
  if (o.output_dir) return usage_error("--bank writes one include and its bank images: it takes no --output-dir");
  if (o.rom.split) return usage_error("a sample in a bank is one stream of at most 4081 bytes: it cannot be --split");
  for (const char* input : o.inputs) {
    if (strcmp(input, "-") == 0) return usage_error("standard input ('-') cannot be an INPUT with --bank");
    if (has_dmc_extension(input)) return usage_error("'%s': a bank is made from WAV files, not a .dmc INPUT", input);
  }
  // cli_export_kind judges the name in output, while a bank set has its file name in bank. A copy
  // with the name moved over applies the same rules, so --bank=set.s counts as ca65, and leaves
  // the caller's options unchanged.
  CliOptions as_output = o;
  as_output.output = o.bank;
  if (!export_kind_is_include(cli_export_kind(as_output)))
    return usage_error("--bank=%s: an include file (.s ca65, .asm asm6, .h C), or --format=ca65|asm6|nesasm|c", o.bank);
  return ok();
}

// What the whole run decides, never one sample of a bank.
bool is_run_option(const OptionRow& row) {
  // These have to be spelled exactly as in kOptions, and nothing checks that they are. A new
  // option that concerns the whole run must be added here too, or the line of a single sample
  // would accept it.
  static const char* const kRunOptions[] = {"format", "segment", "output-dir", "jobs", "quiet",     "info",
                                            "json",   "help",    "version",    "bank", "bank-size", "reserve-vectors",
                                            "split",  "no-model"};
  for (const char* name : kRunOptions)
    if (strcmp(row.name, name) == 0) return true;
  return false;
}

}  // namespace

CliOptions cli_options_defaults() {
  // The empty braces start pointers at null and flags at false; the lines below set what needs
  // another value. The parsers do not fill in defaults themselves, so options passed to them
  // should start from here.
  CliOptions options = {};
  options.params = render_params_defaults();
  options.model_output = true;
  options.format = OutputFormat::FromExtension;
  options.rom = kRomOptionsDefaults;
  options.shaping = cli_shaping_defaults();
  options.bank_size = kBankDefaultSize;
  return options;
}

namespace {

// The options among words into options, the other words into positional. With
// sample_only, an option of the whole run is refused.
ParseResult parse_words(int count, const char* const* words, CliOptions* options, std::vector<const char*>* positional,
                        bool sample_only) {
  bool options_ended = false;
  for (int i = 0; i < count; i++) {
    const char* arg = words[i];
    // A lone "-" is a file name, standard input or output, and not an option. After "--" every
    // word is positional, which is how a file whose name starts with '-' can be given.
    if (options_ended || arg[0] != '-' || arg[1] == '\0') {
      positional->push_back(arg);
      continue;
    }
    if (strcmp(arg, "--") == 0) {
      options_ended = true;
      continue;
    }
    const OptionRow* row = nullptr;
    const char* inline_value = nullptr;
    if (arg[1] == '-') {
      // For "--pitch=-50" the name has length 5 and the value is "-50". A null inline_value means
      // that no '=' was there; "--pitch=" gives an empty value, which is then checked and refused
      // like another bad one.
      const char* name = arg + 2;
      const char* equals = strchr(name, '=');
      size_t length = equals ? static_cast<size_t>(equals - name) : strlen(name);
      row = find_long(name, length);
      if (!row) return usage_error("unknown option '%s' (see --help)", arg);
      if (equals) inline_value = equals + 1;
    } else {
      row = find_short(arg[1]);
      // "-j4" as "-j 4"; a flag takes nothing after it ("-qh" is no option).
      if (row && arg[2] != '\0') {
        if (row->kind == ValueKind::None) {
          // Dropping the row sends "-qh" to the same message as a letter that no option has.
          row = nullptr;
        } else {
          // Everything after the letter is the value, so "-j=4" passes "=4", which is refused as a
          // number.
          inline_value = arg + 2;
        }
      }
      if (!row) return usage_error("unknown option '%s' (see --help)", arg);
    }
    // Comes before the option is applied and before its value is taken from the next word, so a
    // refused option changes nothing.
    if (sample_only && is_run_option(*row)) return usage_error("--%s is for the whole run, not one sample", row->name);
    if (row->kind == ValueKind::None) {
      if (inline_value) return usage_error("--%s takes no value", row->name);
      row->apply(options, 0);
      continue;
    }
    // The bare form never takes the next word. In "--trim -30" the trim gets its implied level and
    // "-30" is then read as an option of its own and refused; the level has to be written
    // --trim=-30.
    if (row->kind == ValueKind::OptionalInteger && !inline_value) {
      row->apply(options, row->implied);
      continue;
    }
    if (!inline_value) {
      // The option is the last word, so no value can follow. The message tells what was expected,
      // by name for Text and by range or list for the others.
      if (i + 1 >= count) {
        char range[64];
        describe_values(*row, range, sizeof range);
        if (row->kind == ValueKind::Text) return usage_error("--%s needs a %s", row->name, range);
        return usage_error("--%s needs a value in %s", row->name, range);
      }
      inline_value = words[++i];  // "--pitch -50" takes the number even though it starts with '-'
    }
    // Stops at the first refusal. The words before it are already stored, so after an error the
    // options are partly changed.
    ParseResult applied = apply_value(*row, inline_value, options);
    if (applied.status != ParseStatus::Ok) return applied;
  }
  return ok();
}

}  // namespace

ParseResult cli_parse_sample_options(const std::vector<const char*>& words, CliOptions* options) {
  // What the line itself gives, to drop the command line's choices it overrides:
  // its --normalize the command line's --amp, its --fit the command line's
  // --encode, and the other way round.
  CliOptions line = cli_options_defaults();
  std::vector<const char*> positional;
  // The first pass goes into a scratch set of options: it finds errors before the caller's options
  // are touched and shows which choices this line makes.
  ParseResult parsed = parse_words(static_cast<int>(words.size()), words.data(), &line, &positional, true);
  if (parsed.status != ParseStatus::Ok) return parsed;
  if (!positional.empty()) return usage_error("'%s' is not an option; a line names one FILE", positional[0]);
  const CliOptions defaults = cli_options_defaults();
  // With --amp=150 on the command line and --normalize on this line, the gain goes back to its
  // default and amp_given is cleared. Without that, check_shaping_options would refuse the two as
  // a conflict, though they come from different places.
  if (line.shaping.normalize) {
    options->shaping.amp_given = false;
    options->params.amp = defaults.params.amp;
  }
  if (line.shaping.amp_given) options->shaping.normalize = false;
  if (line.shaping.fit) options->params.encode = defaults.params.encode;
  // Here too a given rate is told by its difference from the default: a line that repeats the
  // default rate leaves the command line's --fit on.
  if (line.params.encode != defaults.params.encode) options->shaping.fit = false;
  // Drops only the level inherited from the command line. An --end-level on this same line is set
  // again by the second pass and must then agree with the start level.
  if (line.shaping.loop) options->rom.end_level = defaults.rom.end_level;
  positional.clear();
  // The second pass lays the line over the caller's options. Its result is not looked at because
  // the same words have just been parsed without an error.
  parse_words(static_cast<int>(words.size()), words.data(), options, &positional, true);
  return check_shaping_options(*options);
}

// options should hold the defaults on entry, since only inputs, input and output are reset here.
// The names kept in it point into argv, which must outlive it. argv[0], the program's name, is
// skipped.
ParseResult cli_parse(int argc, char** argv, CliOptions* options) {
  // A reference to inputs itself, not a copy: what is pushed or cut below changes the list that
  // the caller sees.
  std::vector<const char*>& positional = options->inputs;
  positional.clear();
  ParseResult parsed = parse_words(argc - 1, argv + 1, options, &positional, false);
  if (parsed.status != ParseStatus::Ok) return parsed;
  options->input = positional.empty() ? nullptr : positional[0];
  options->output = nullptr;
  // Asking for help or the version wins over a contradiction or a missing INPUT, but not over a
  // word that could not be parsed.
  if (options->help || options->version) return ok();
  const ParseResult contradiction = check_shaping_options(*options);
  if (contradiction.status != ParseStatus::Ok) return contradiction;
  // Has to come before the tests below, which would refuse a third positional word, while a bank
  // takes any number of inputs.
  if (options->bank) return check_bank_options(*options);
  if (options->bank_size_given || options->reserve_vectors)
    return usage_error("--bank-size and --reserve-vectors go with --bank=OUT");
  if (!options->input) return usage_error("missing INPUT (usage: kiv-convert [OPTIONS] INPUT OUTPUT)");
  if (options->json && !options->info) return usage_error("--json goes with --info");
  if (options->info) {
    // Both modes accept many inputs, so this pair is refused before either of them returns.
    if (options->output_dir) return usage_error("--info writes nothing, so it takes no --output-dir");
    return ok();  // every argument is an INPUT to describe
  }
  if (options->output_dir) {
    for (const char* input : positional) {
      if (strcmp(input, "-") == 0) return usage_error("standard input ('-') cannot be an INPUT with --output-dir");
      if (has_dmc_extension(input))
        return usage_error("'%s': a .dmc INPUT renders alone (kiv-convert IN.dmc OUT.wav), not with --output-dir",
                           input);
    }
    return ok();
  }
  if (positional.size() > 2)
    return usage_error(
        "too many arguments at '%s' (usage: kiv-convert [OPTIONS] INPUT OUTPUT, or INPUT... "
        "--output-dir=DIR)",
        positional[2]);
  if (positional.size() < 2) return usage_error("missing OUTPUT (usage: kiv-convert [OPTIONS] INPUT OUTPUT)");
  // From here on output is set, and the cli_export_kind calls below depend on that: they read the
  // name to find the format.
  options->output = positional[1];
  // Takes OUTPUT off the list again, so inputs holds only what is to be read.
  positional.resize(1);
  // For "-" without --format the kind is kExportDmc, so --split to standard output is refused then
  // as well, and not only with --format=dmc.
  if (strcmp(options->output, "-") == 0 && options->rom.split && cli_export_kind(*options) == kExportDmc)
    return usage_error("--split writes its pieces as files: give OUTPUT a name, not '-'");
  if (strcmp(options->output, "-") == 0 && has_dmc_extension(options->input))
    return usage_error("a .dmc INPUT renders into a named .wav OUTPUT, not '-'");
  // A kind of 0 at this point means that no --format was given and that the name's ending is not
  // in kFormats.
  if (cli_export_kind(*options) == 0)
    return usage_error("cannot tell the format of '%s' from its extension; give --format=%s", options->output,
                       "dmc|wav|ca65|asm6|nesasm|c");
  return ok();
}

namespace {

// Ties an output format to its export kind and its file ending. The table is read in both
// directions: from format or ending to kind, and from kind back to ending.
struct FormatRow {
  OutputFormat format;
  int32_t kind;
  const char* extension;  // what OUTPUT's name ends with for it; none: --format only
};

// NESASM sources end in .asm as asm6's do, so only --format names it.
const FormatRow kFormats[] = {
    {OutputFormat::Dmc, kExportDmc, ".dmc"},        {OutputFormat::Wav, kExportWav, ".wav"},
    {OutputFormat::Ca65, kExportCa65, ".s"},        {OutputFormat::Asm6, kExportAsm6, ".asm"},
    {OutputFormat::Nesasm, kExportNesasm, nullptr}, {OutputFormat::C, kExportC, ".h"},
};

}  // namespace

// An explicit --format always wins; FromExtension has no row, so it falls through to the name.
// Without a name, a directory means .dmc and anything else gives 0, which stands for "cannot
// tell". "-" has no ending to judge by and counts as .dmc.
int32_t cli_export_kind(const CliOptions& options) {
  for (const FormatRow& row : kFormats)
    if (row.format == options.format) return row.kind;
  if (!options.output) return options.output_dir ? kExportDmc : 0;
  if (strcmp(options.output, "-") == 0) return kExportDmc;
  // The row of NESASM has a null extension and must be skipped before the comparison.
  for (const FormatRow& row : kFormats)
    if (row.extension && ends_with_ignoring_case(options.output, row.extension)) return row.kind;
  return 0;
}

const char* cli_format_extension(int32_t kind) {
  // A kind that has a row but no extension, NESASM, is written as ".asm"; a kind without a row
  // gets ".dmc".
  for (const FormatRow& row : kFormats)
    if (row.kind == kind) return row.extension ? row.extension : ".asm";
  return ".dmc";
}

// Counted from the table at compile time, so it follows when a row is added. It bounds the index
// that cli_option_facts takes.
int32_t cli_option_count() { return static_cast<int32_t>(sizeof kOptions / sizeof kOptions[0]); }

CliOptionFacts cli_option_facts(int32_t index) {
  // Indexed by the numeric value of ValueKind, so the names must stay in the order of its
  // enumerators; a new kind needs a name here at the same place.
  static const char* const kKindNames[] = {"flag", "integer", "choice", "text", "optional-integer"};
  // The index is not checked: it must be from 0 to cli_option_count() - 1.
  const OptionRow& row = kOptions[index];
  return CliOptionFacts{row.name, kKindNames[static_cast<int>(row.kind)], row.min, row.max, row.implied, row.choices,
                        row.help};
}

// Applies one option by its long name, given without the "--". A null value is the bare option,
// unlike an empty one, which counts as a value. Unlike parse_words there is no next word to fall
// back on, so a missing value is an error at once unless the option has an implied one.
// Combinations are left to cli_check_options.
ParseResult cli_apply_option(const char* name, const char* value, CliOptions* options) {
  const OptionRow* row = find_long(name, strlen(name));
  if (!row) {
    if (value) return usage_error("unknown option '--%s=%s' (see --help)", name, value);
    return usage_error("unknown option '--%s' (see --help)", name);
  }
  if (row->kind == ValueKind::None) {
    if (value) return usage_error("--%s takes no value", row->name);
    row->apply(options, 0);
    return ok();
  }
  if (!value) {
    if (row->kind == ValueKind::OptionalInteger) {
      row->apply(options, row->implied);
      return ok();
    }
    char range[64];
    describe_values(*row, range, sizeof range);
    if (row->kind == ValueKind::Text) return usage_error("--%s needs a %s", row->name, range);
    return usage_error("--%s needs a value in %s", row->name, range);
  }
  return apply_value(*row, value, options);
}

// Tests how the options go together once they are all applied. Missing or surplus file names are
// reported by cli_parse; here the inputs are looked at only when a bank is set.
ParseResult cli_check_options(const CliOptions& options) {
  const ParseResult shaping = check_shaping_options(options);
  if (shaping.status != ParseStatus::Ok || !options.bank) return shaping;
  return check_bank_options(options);
}

void cli_print_help(FILE* out) {
  fputs(
      "usage: kiv-convert [OPTIONS] INPUT OUTPUT\n"
      "       kiv-convert [OPTIONS] INPUT... --output-dir=DIR\n"
      "       kiv-convert --info [--json] [OPTIONS] INPUT...\n"
      "       kiv-convert [--info [--json]] [OPTIONS] INPUT... --bank=OUT\n"
      "       kiv-convert [OPTIONS] IN.dmc OUT.wav\n"
      "Converts a WAV file into a DMC sample (.dmc), an include file of its bytes, or\n"
      "a .wav rendering of how the console plays that sample; on Linux also FLAC, Ogg,\n"
      "MP3, AIFF and the other files libsndfile reads. INPUT '-' reads standard input\n"
      "(at most 1 GiB); OUTPUT '-' writes to standard output.\n"
      "An INPUT named .dmc is a DMC sample already: it renders to a .wav, or --info\n"
      "describes it. With --bank, every INPUT (and each line FILE [OPTIONS] of an\n"
      "INPUT @LIST) is shaped on its own and padded, and all go into DMC banks in one\n"
      "include OUT.\n\noptions:\n",
      out);
  for (const OptionRow& row : kOptions) {
    char left[48];
    // Gives "-j, --jobs=N" for an option with a short name. The others are indented by four
    // spaces, the width of "-j, ", so that the long names line up.
    if (row.short_name) {
      snprintf(left, sizeof left, "-%c, --%s%s", row.short_name, row.name, row.kind == ValueKind::None ? "" : "=N");
    } else if (row.kind == ValueKind::None) {
      snprintf(left, sizeof left, "    --%s", row.name);
    } else if (row.kind == ValueKind::OptionalInteger) {
      // The brackets show that the value may be left out, as in "--trim[=DB]".
      snprintf(left, sizeof left, "    --%s[=%s]", row.name, row.choices ? row.choices : "N");
    } else {
      char value[24] = "N";  // a choice is named after its option: --format=FORMAT
      if (row.kind == ValueKind::Text) snprintf(value, sizeof value, "%s", row.choices);
      if (row.kind == ValueKind::Choice) {
        size_t i = 0;
        // Only the letters a to z are raised; another character, such as '-', is kept. The loop
        // stops one short of the buffer's size to leave room for the final zero.
        for (; row.name[i] && i + 1 < sizeof value; i++)
          value[i] =
              static_cast<char>(row.name[i] >= 'a' && row.name[i] <= 'z' ? row.name[i] - 'a' + 'A' : row.name[i]);
        value[i] = '\0';
      }
      snprintf(left, sizeof left, "    --%s=%s", row.name, value);
    }
    // Two spaces, the 22 of the padded left column and one more space make 25. The count holds
    // only while the left text is at most 22 characters long, so a longer option name would need a
    // wider column here and in the formats below.
    constexpr int kIndent = 25;  // "  " and the left column
    constexpr int kWidth = 79;
    fprintf(out, "  %-22s ", left);
    // Follows the position on the current line, so that the test after the loop knows how much
    // room the last help line leaves.
    int column = kIndent;
    for (const char* c = row.help; *c; c++) {
      if (*c == '\n') {
        fprintf(out, "\n  %-22s ", "");  // continued under the first line
        column = kIndent;
      } else {
        fputc(*c, out);
        column++;
      }
    }
    if (row.kind == ValueKind::Integer || row.kind == ValueKind::OptionalInteger || row.kind == ValueKind::Choice) {
      char range[64];
      describe_values(row, range, sizeof range);
      // The accepted values go on a line of their own where they would run past the width.
      if (column + 2 + static_cast<int>(strlen(range)) > kWidth) {
        fprintf(out, ";\n  %-22s %s", "", range);
      } else {
        fprintf(out, "; %s", range);
      }
    }
    fputc('\n', out);
  }
  fputs(
      "\nexit status: 0 when every INPUT converted (or was described), 1 when any\n"
      "failed (the others are still written), 2 for a command line that is refused\n"
      "(nothing is written), 130 on Ctrl+C (no partial file anywhere).\n"
      "More in the man page: man kiv-convert.\n",
      out);
}
