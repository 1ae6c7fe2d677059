#include "export/rom_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/encoder.h"
#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "engine/trellis_encoder.h"
#include "export/conversion.h"
#include "export/conversion_job.h"
#include "export/destination.h"
#include "export/file_write.h"
#include "export/loop_tail.h"
#include "export/include_writers.h"
#include "export/output_writers.h"
#include "export/piece_commit.h"
#include "export/piece_write.h"
#include "export/platform_paths.h"
#include "export/temp_log.h"
#include "source/source_file.h"
#include "source/source_read_ahead.h"

namespace {

bool is_default(const RomOptions& options) { return rom_options_are_default(options); }

// The level the console's counter starts a stream from.
int32_t stream_start_level(const RenderState& state) { return std::clamp(state.params.start_level, 0, 127); }

// The stream's bytes from the chosen encoder on the encoder's own state.
struct ByteFeed {
  RenderState* state;
  TrellisEncoder* trellis;       // none: the greedy encoder
  ConversionCounters* counters;  // where the writers report
  LoopStream* loop;              // none: the encoder's own fill
};

void feed_fill(void* context, uint8_t* out, int32_t count) {
  const ByteFeed* feed = static_cast<const ByteFeed*>(context);
  if (feed->trellis) {
    trellis_encode_bytes(feed->trellis, out, count);
  } else {
    encode_bytes(feed->state, out, count);
  }
  if (feed->loop) loop_stream_rewrite(feed->loop, out, count);
}

uint8_t feed_next_byte(void* context) {
  uint8_t byte;
  feed_fill(context, &byte, 1);
  return byte;
}

// The search encoder that options ask for on state, or none for the greedy one;
// *failed when it cannot be had.
std::unique_ptr<TrellisEncoder> start_search(RenderState* state, const RomOptions& options, bool* failed) {
  *failed = false;
  std::unique_ptr<TrellisEncoder> search;
  if (options.encoder == DmcEncoder::Greedy) return search;
  search.reset(new (std::nothrow) TrellisEncoder);
  if (!search) {
    *failed = true;
    return search;
  }
  if (options.encoder == DmcEncoder::Heard) {
    heard_encoder_start(search.get(), state);
  } else {
    trellis_encoder_start(search.get(), state);
  }
  search->end_level = options.end_level;
  return search;
}

// The counter after the source's bits of a stream, by encoding it once: where
// a loop's tail starts. -1 when the encoder cannot be had.
int32_t source_end_level(const RenderState& setup, const RomOptions& options) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, setup.source, &setup.params, false);
  state.fill_level = rom_fill_level(options);
  bool failed;
  std::unique_ptr<TrellisEncoder> trellis = start_search(&state, options, &failed);
  if (failed) return -1;
  ByteFeed feed{&state, trellis.get(), nullptr, nullptr};
  int32_t level = stream_start_level(state);
  int32_t bits = 0;
  uint8_t chunk[4096];
  while (bits < state.total_bits) {
    const int32_t n = std::min<int64_t>((int64_t{state.total_bits} - bits + 7) / 8, 4096);
    feed_fill(&feed, chunk, n);
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t played = state.params.bit_reverse ? reverse_bits(chunk[i]) : chunk[i];
      for (int32_t e = 0; e < 8 && bits < state.total_bits; ++e, ++bits)
        level = dac_step(level, static_cast<int32_t>((played >> e) & 1u));  // the fill after them does not count
    }
  }
  return level;
}

// The chosen encoder (a search, or none for greedy) and the loop's tail on a state
// that render_setup prepared: where every writer of these options takes its bytes.
const char* start_feed(RenderState* state, const RomOptions& options, const RomPlan& plan, ConversionCounters* counters,
                       std::unique_ptr<TrellisEncoder>* trellis, LoopStream* loop, ByteFeed* feed) {
  bool no_memory;
  *trellis = start_search(state, options, &no_memory);
  if (no_memory) return kTextNoMemory;
  *loop = loop_stream_start(state->total_bits, plan.layout.total_bytes, stream_start_level(*state),
                            state->params.bit_reverse);
  *feed = ByteFeed{state, trellis->get(), counters, options.loop ? loop : nullptr};
  return nullptr;
}

DmcByteSource byte_source(ByteFeed* feed) { return DmcByteSource{feed_fill, feed, feed->state->source}; }

struct SingleDmc {
  ByteFeed* feed;
  int64_t bytes;
};

const char* fill_single_dmc(BufferedFile* file, void* context) {
  const SingleDmc* job = static_cast<const SingleDmc*>(context);
  return write_dmc_bytes(file, byte_source(job->feed), job->bytes, 0, job->bytes, job->feed->counters);
}

struct ModelWav {
  RenderState* model;
  ConversionCounters* counters;
};

struct IncludeJob {
  ByteFeed* feed;
  const RomLayout* layout;
  IncludeTarget target;
};

const char* fill_include(BufferedFile* file, void* context) {
  const IncludeJob* job = static_cast<const IncludeJob*>(context);
  return write_include(file, job->target, *job->layout, byte_source(job->feed), job->feed->counters);
}

const char* fill_wav(BufferedFile* file, void* context) {
  const ModelWav* job = static_cast<const ModelWav*>(context);
  return write_wav_stream(file, job->model, job->counters);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The piece numbers that names in the directory carry: a name that is a piece
// of a set of the output's name, in any case (the Windows names are).
struct StaleScan {
  const char* output_name;  // the base name of the output
  bool found[kRomMaxPieces];
  bool exact[kRomMaxPieces];  // listed in the case of the new name
};

bool equal_ignoring_case(const char* a, const char* b) {
  for (; *a && lower(*a) == lower(*b); ++a, ++b) {
  }
  return *a == *b;
}

void note_piece_name(const char* name, void* context) {
  StaleScan* scan = static_cast<StaleScan*>(context);
  char owner[kPathCapacity];
  int32_t index = 0;
  if (!rom_piece_owner(name, owner, sizeof owner, &index) || !equal_ignoring_case(owner, scan->output_name)) return;
  scan->found[index] = true;
  scan->exact[index] = scan->exact[index] || strcmp(owner, scan->output_name) == 0;
}

// Whether a file under a piece's name can be one: no piece is the input or longer
// than a piece is, and such a file is no part of the set, whatever its name.
bool could_be_piece(const char* path, FileHandle input) {
  const PlatformPathOps* paths = platform_path_ops();
  if (input != kNoFile && paths->same_file && paths->same_file(path, input)) return false;
  const PlatformFileOps* files = platform_file_ops();
  const FileHandle file = files->open_read(path);
  if (file == kNoFile) return true;  // the move aside will tell
  const int64_t size = files->size(file);
  files->close(file);
  return size <= kRomPieceMaxBytes;
}

// Every piece of an earlier, longer split, whatever gaps its numbers have: the
// names past the new set's end that are files that can be pieces.
bool find_stale_pieces(const char* full, const char* dir, int32_t pieces, FileHandle input, std::vector<Piece>* out) {
  auto scan = std::make_unique<StaleScan>();
  scan->output_name = path_base_name(full);
  if (!platform_path_ops()->list(dir, note_piece_name, scan.get())) return false;
  for (int32_t i = pieces; i < kRomMaxPieces; ++i) {
    if (!scan->found[i]) continue;
    Piece stale{};
    if (!rom_piece_path(full, i, stale.dest, kPathCapacity)) return false;
    // Listed but not there is a look that failed (better no new set than a mixed
    // one), unless the listed name differs in case and the names are not the same.
    const PathKind kind = platform_path_ops()->kind(stale.dest);
    if (kind == PathKind::None && scan->exact[i]) return false;
    if (kind != PathKind::File) continue;  // a case variant elsewhere, or not a piece at all
    if (!could_be_piece(stale.dest, input)) continue;
    stale.stale = true;
    stale.exists = true;
    out->push_back(stale);
  }
  return true;
}

// Piece index's share of the stream, in order: the pieces are filled one after another.
struct PieceBytes {
  const RomLayout* layout;
  ByteFeed* feed;
  int64_t done;
};

const char* fill_piece(BufferedFile* file, int32_t index, void* context) {
  PieceBytes* at = static_cast<PieceBytes*>(context);
  const RomLayout& layout = *at->layout;
  const int64_t bytes = index + 1 < layout.pieces ? kRomPieceMaxBytes : layout.last_piece_bytes;
  const char* result =
      write_dmc_bytes(file, byte_source(at->feed), bytes, at->done, layout.total_bytes, at->feed->counters);
  at->done += bytes;
  return result;
}

const char* write_pieces(const char* path, const RomLayout& layout, ByteFeed* feed) {
  char full[kPathCapacity];
  char dir[kPathCapacity];
  if (const char* refused = resolve_destination(path, full, dir)) return refused;
  const PlatformPathOps* paths = platform_path_ops();
  std::vector<Piece> pieces(static_cast<size_t>(layout.pieces), Piece{});
  // Every name first: one that does not fit is the output's fault, told as such.
  for (int32_t i = 0; i < layout.pieces; ++i) {
    if (!rom_piece_path(path, i, pieces[static_cast<size_t>(i)].name, kPathCapacity)) {
      conversion_failure_note(path, kTextPieceNameTooLong);
      return kTextCannotCreate;
    }
  }
  {
    // Under the set's lock too: the look makes a piece's name for a moment (can it
    // be created?), which another writer's commit must not take for an old piece.
    SetLock looking{};
    if (const char* failed = set_lock_take(full, feed->counters, &looking)) {
      if (strcmp(failed, kTextCancelled) != 0) conversion_failure_note(path, nullptr);
      return failed;
    }
    const char* refused = nullptr;
    for (int32_t i = 0; i < layout.pieces && !refused; ++i) {
      Piece& piece = pieces[static_cast<size_t>(i)];
      Destination dest;
      refused = destination_prepare(piece.name, feed->state->source->file.handle, &dest);
      if (!refused) memcpy(piece.dest, dest.target, sizeof piece.dest);
    }
    set_lock_release(&looking);
    if (refused) return refused;
  }

  // Every temporary file is listed as it is made, so that a kill before the
  // journal names them leaves nothing a later run does not remove.
  TempLog log;
  temp_log_open(full, &log);
  PieceBytes bytes{&layout, feed, 0};
  int32_t failed = 0;
  const char* result = write_piece_temps(dir, &pieces, &log, fill_piece, &bytes, &failed);
  const char* failed_name = result ? pieces[static_cast<size_t>(failed)].name : path;
  // The set as it is now, under its lock: what another writer left is repaired
  // first, then the old pieces (and those of an earlier, longer split) are seen.
  SetLock lock{};
  if (!result) {
    result = set_take_for_commit(full, feed->counters, &pieces, &lock);
  }
  if (!result && !find_stale_pieces(full, dir, layout.pieces, feed->state->source->file.handle, &pieces))
    result = kTextCannotWrite;
  if (!result) {
    // A failed or cancelled commit puts the old set back and removes the new pieces itself.
    result = set_commit(full, dir, &pieces, feed->counters, kPieceSetNaming, &log);
  } else {
    for (Piece& piece : pieces)
      if (piece.in_temp) paths->remove(piece.temp);
  }
  temp_log_close(&log);
  set_lock_release(&lock);
  if (result && strcmp(result, kTextCancelled) != 0) conversion_failure_note(failed_name, nullptr);
  return result;
}

}  // namespace

int32_t rom_fill_level(const RomOptions& options) {
  if (options.end_level < 0) return 64;
  return options.end_level > 127 ? 127 : options.end_level;
}

RomPlan rom_plan(const RenderState& state, const RomOptions& options, int32_t kind) {
  RomPlan plan{};
  if (state.total_bits < 1) {
    plan.refusal = state.too_long ? kTextTooLong : kTextNothingToConvert;
    return plan;
  }
  plan.source_end_level = -1;
  if (options.loop) {
    plan.source_end_level = source_end_level(state, options);
    if (plan.source_end_level < 0) {
      plan.refusal = kTextNoMemory;
      return plan;
    }
    const int64_t bytes = loop_stream_bytes(plan.source_end_level, stream_start_level(state), state.total_bits);
    plan.layout = RomLayout{bytes, 1, bytes};
  } else {
    plan.layout = rom_layout((int64_t{state.total_bits} + 7) / 8, options.pad, options.split);
  }
  if (plan.layout.pieces > kRomMaxPieces) plan.refusal = kTextTooManyPieces;
  // Padding is part of what the console plays; the last byte's fill without it is not.
  const bool whole_bytes = options.pad || options.loop;
  plan.model_bits = whole_bytes ? static_cast<int32_t>(8 * plan.layout.total_bytes) : state.total_bits;
  plan.model_out = whole_bytes ? render_output_count(state.params.decode, static_cast<uint64_t>(plan.model_bits),
                                                     state.params.region)
                               : static_cast<uint64_t>(state.total_out);
  if (!plan.refusal && kind != kExportDmc && plan.model_out > kMaxRenderCount) plan.refusal = kTextTooLong;
  return plan;
}

bool rom_options_are_default(const RomOptions& options) {
  return options.encoder == DmcEncoder::Greedy && !options.pad && !options.split && options.end_level < 0 &&
         !options.loop;
}

struct RomRendering {
  RenderState state;  // the encoder's
  std::unique_ptr<TrellisEncoder> search;
  LoopStream loop;
  ByteFeed feed;
  RenderState model;  // the output model, fed by the encoder
};

RomRendering* rom_rendering_start(SourceFile* source, const RenderParams& params, const RomOptions& options,
                                  bool model_output, const char** refusal) {
  *refusal = nullptr;
  std::unique_ptr<RomRendering> rendering(new (std::nothrow) RomRendering);
  if (!rendering) {
    *refusal = kTextNoMemory;
    return nullptr;
  }
  RenderState& state = rendering->state;
  render_state_init(&state);
  render_setup(&state, source, &params, model_output);
  const RomPlan plan = rom_plan(state, options, kExportWav);
  if (plan.refusal) {
    *refusal = plan.refusal;
    return nullptr;
  }
  state.fill_level = rom_fill_level(options);
  bool no_memory;
  rendering->search = start_search(&state, options, &no_memory);
  if (no_memory) {
    *refusal = kTextNoMemory;
    return nullptr;
  }
  rendering->loop =
      loop_stream_start(state.total_bits, plan.layout.total_bytes, stream_start_level(state), state.params.bit_reverse);
  rendering->feed = ByteFeed{&state, rendering->search.get(), nullptr, options.loop ? &rendering->loop : nullptr};
  RenderState& model = rendering->model;
  render_state_init(&model);
  render_setup(&model, source, &params, model_output);
  model.total_bits = plan.model_bits;
  model.total_out = static_cast<int32_t>(plan.model_out);
  model.next_byte = feed_next_byte;
  model.next_byte_context = &rendering->feed;
  return rendering.release();
}

RenderState* rom_rendering_model(RomRendering* rendering) { return &rendering->model; }

void rom_rendering_end(RomRendering* rendering) { delete rendering; }

const char* run_conversion_with(const char* path, int32_t kind, const RomOptions& options) {
  return run_conversion_job(conversion_job_from_globals(options), path, kind);
}

const char* run_conversion_job(const ConversionJob& job, const char* path, int32_t kind) {
  const RomOptions& options = job.rom;
  const bool include = export_kind_is_include(kind);
  // A run onto the name of a set that an earlier run left half committed makes the
  // set whole first; a split does so under the lock of its own commit. Only .dmc
  // bytes come in pieces: a journal beside another kind of output is none of its.
  if (!job.stream && kind == kExportDmc && !options.split) {
    conversion_failure_clear();
    if (const char* failed = set_recover_locked(path, job.counters)) {
      if (strcmp(failed, kTextCancelled) != 0) conversion_failure_note(path, nullptr);
      return failed;
    }
  }
  if (is_default(options) && !include) return run_window_conversion(job, path, kind);
  conversion_failure_clear();
  RenderState state;
  render_state_init(&state);
  render_setup(&state, job.source, &job.params, job.model_output);
  const int32_t start_level = state.enc_level;  // where the encoder starts, for $4011
  const RomPlan plan = rom_plan(state, options, include ? kExportDmc : kind);
  if (plan.refusal) return plan.refusal;
  state.fill_level = rom_fill_level(options);
  // Pieces are looked at one by one before the first is written.
  const bool pieces = kind == kExportDmc && options.split;
  if (!pieces && !job.stream)
    if (const char* refused = check_destination(path, job.source)) return refused;

  std::unique_ptr<TrellisEncoder> trellis;
  LoopStream loop;
  ByteFeed feed;
  if (const char* failed = start_feed(&state, options, plan, job.counters, &trellis, &loop, &feed)) return failed;
  if (include) {
    IncludeJob text{&feed, &plan.layout, {}};
    text.target.syntax = include_syntax_of(kind);
    if (options.label) {
      snprintf(text.target.label, sizeof text.target.label, "%s", options.label);
    } else {
      include_label_from_path(options.label_name ? options.label_name : path, text.target.label);
    }
    include_guard(options.label_name ? options.label_name : path, text.target.label, text.target.guard);
    text.target.segment = options.segment ? options.segment : kDefaultSegment;
    text.target.rate_index = state.params.encode;
    text.target.start_level = start_level;
    text.target.loop = options.loop;
    return write_job_output(job, path, fill_include, &text);
  }
  if (kind == kExportDmc) {
    if (options.split) return job.stream ? kTextCannotCreate : write_pieces(path, plan.layout, &feed);
    SingleDmc single{&feed, plan.layout.total_bytes};
    return write_job_output(job, path, fill_single_dmc, &single);
  }
  // The model runs on a state of its own and takes its bytes from the feed.
  RenderState model;
  render_state_init(&model);
  render_setup(&model, job.source, &job.params, job.model_output);
  model.total_bits = plan.model_bits;
  model.total_out = static_cast<int32_t>(plan.model_out);
  model.next_byte = feed_next_byte;
  model.next_byte_context = &feed;
  ModelWav wav{&model, job.counters};
  return write_job_output(job, path, fill_wav, &wav);
}

const char* render_dmc_bytes(const ConversionJob& job, DmcRender* out) {
  const RomOptions& options = job.rom;
  out->bytes.clear();
  if (options.split) return kTextCannotCreate;  // one stream, not pieces
  RenderState state;
  render_state_init(&state);
  render_setup(&state, job.source, &job.params, job.model_output);
  out->rate_index = state.params.encode;
  out->start_level = state.enc_level;
  const RomPlan plan = rom_plan(state, options, kExportDmc);
  if (plan.refusal) return plan.refusal;
  state.fill_level = rom_fill_level(options);
  std::unique_ptr<TrellisEncoder> trellis;
  LoopStream loop;
  ByteFeed feed;
  if (const char* failed = start_feed(&state, options, plan, job.counters, &trellis, &loop, &feed)) return failed;
  // In the .dmc writer's chunks, so that the bytes are the very ones it writes.
  const int64_t total = plan.layout.total_bytes;
  SourceReadAheadScope ahead(job.source);
  out->bytes.resize(static_cast<size_t>(total));
  for (int64_t done = 0; done < total;) {
    if (!report_progress(job.counters, static_cast<double>(done) / static_cast<double>(total))) return kTextCancelled;
    const int32_t length = static_cast<int32_t>(std::min<int64_t>(total - done, kDmcChunkBytes));
    feed_fill(&feed, out->bytes.data() + done, length);
    if (job.source->failed) return kTextSourceReadFailed;
    done += length;
  }
  return nullptr;
}
