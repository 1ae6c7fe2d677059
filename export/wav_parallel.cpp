#include "export/wav_parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/model_segments.h"
#include "engine/output_model.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/file_write.h"
#include "source/source_file.h"

namespace {

std::atomic<int32_t> g_threads_wanted{0};
std::atomic<int64_t> g_rerendered{0};

struct Segment {
  int64_t first;
  int32_t count;
  bool guessed;
  RenderState state;
  ModelByteCursor cursor;
  int32_t start_dc, start_lp;  // the filters at first
  int32_t end_dc, end_lp;      // and after the segment
  int32_t result;              // render_samples' count, or -1
  std::vector<int16_t> out;
};

// What every segment of a window shares.
struct Window {
  const RenderState* start;
  const ModelBytes* bytes;
  const SourceFile* quiet;  // the segments' source: their bytes are read already
  int32_t dc, lp;           // the true filter state at the window's start
  int32_t warmup;
};

// Renders one segment into its buffer: the window's first from the true state,
// the others from silent filters a warm-up earlier.
void render_segment(Segment* s, const Window& w) {
  s->cursor.bytes = w.bytes;
  if (s->guessed) {
    model_seek(&s->state, *w.start, s->first - w.warmup, 0, 0, &s->cursor);
    s->state.source = const_cast<SourceFile*>(w.quiet);
    if (render_samples(&s->state, s->out.data(), w.warmup) != w.warmup && w.warmup > 0) {
      s->result = -1;
      return;
    }
  } else {
    model_seek(&s->state, *w.start, s->first, w.dc, w.lp, &s->cursor);
    s->state.source = const_cast<SourceFile*>(w.quiet);
  }
  s->start_dc = s->state.dc_estimate;
  s->start_lp = s->state.lp_out;
  s->result = render_samples(&s->state, s->out.data(), s->count);
  s->end_dc = s->state.dc_estimate;
  s->end_lp = s->state.lp_out;
}

// Threads that each render one segment of every window they are given.
class Crew {
 public:
  explicit Crew(std::vector<Segment>* segments) : segments_(segments) {
    for (size_t i = 0; i < segments->size(); ++i) threads_.emplace_back([this, i] { work(i); });
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void begin(const Window& window, int32_t used) {
    std::lock_guard<std::mutex> hold(lock_);
    window_ = window;
    used_ = used;
    pending_ = used;
    ++generation_;
    start_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return pending_ == 0; });
  }

 private:
  void work(size_t i) {
    int64_t seen = 0;
    for (;;) {
      Window window;
      {
        std::unique_lock<std::mutex> hold(lock_);
        start_.wait(hold, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        if (static_cast<int32_t>(i) >= used_) continue;
        window = window_;
      }
      render_segment(&(*segments_)[i], window);
      std::lock_guard<std::mutex> hold(lock_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::vector<Segment>* segments_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable start_, done_;
  Window window_{};
  int32_t used_ = 0;
  int32_t pending_ = 0;
  int64_t generation_ = 0;
  bool quit_ = false;
};

}  // namespace

int32_t model_threads() {
  const int32_t wanted = g_threads_wanted.load();
  int32_t n = wanted > 0 ? wanted : static_cast<int32_t>(std::thread::hardware_concurrency());
  if (n < 1) n = 1;
  return n < kMaxModelThreads ? n : kMaxModelThreads;
}

void model_threads_set(int32_t threads) { g_threads_wanted.store(threads); }

int64_t model_segments_rerendered() { return g_rerendered.load(); }

const char* write_wav_samples_parallel(BufferedFile* file, RenderState* state, int32_t threads,
                                       ConversionCounters* counters, int32_t warmup) {
  const int64_t n = state->total_out;
  if (n <= 0) return nullptr;
  if (threads < 1) threads = 1;
  warmup = std::clamp(warmup, 0, kModelSegmentSamples);
  const RenderState start = *state;
  const SourceFile quiet{};
  const int64_t per_sample = int64_t{4} * state->sub_sample_units;
  const int64_t per_advance = state->model_output ? state->sub_sample_units : per_sample;
  const int64_t window_samples = int64_t{threads} * kModelSegmentSamples;
  auto first_byte_of = [&](int64_t sample) {  // the byte sounding just before the sample
    return std::max<int64_t>(0, model_byte_at(start, sample * per_sample - per_advance));
  };
  auto end_byte_of = [&](int64_t sample) { return model_byte_at(start, sample * per_sample - per_advance) + 1; };

  std::vector<Segment> segments(static_cast<size_t>(threads));
  for (Segment& s : segments) s.out.resize(kModelSegmentSamples);
  ModelBytes bytes[2];
  bytes[0].next_level = state->dec_level;
  model_bytes_extend(&bytes[0], state, end_byte_of(std::min(n, window_samples)));
  if (state->source->failed) return kTextSourceReadFailed;

  Crew crew(&segments);
  Window window{&start, nullptr, &quiet, state->dc_estimate, state->lp_out, warmup};
  int32_t current = 0;
  for (int64_t first = 0; first < n;) {
    if (!report_progress(counters, static_cast<double>(first) / static_cast<double>(n))) return kTextCancelled;
    const int64_t end = std::min(n, first + window_samples);
    int32_t used = 0;
    for (int64_t at = first; at < end; at += kModelSegmentSamples, ++used) {
      Segment& s = segments[static_cast<size_t>(used)];
      s.first = at;
      s.count = static_cast<int32_t>(std::min<int64_t>(kModelSegmentSamples, end - at));
      s.guessed = used > 0;
    }
    window.bytes = &bytes[current];
    crew.begin(window, used);
    // Meanwhile the next window's bytes, from the encoder, which only this thread runs.
    const int64_t next_end = std::min(n, end + window_samples);
    if (end < n) {
      ModelBytes& next = bytes[1 - current];
      model_bytes_tail(&next, bytes[current], first_byte_of(end));
      model_bytes_extend(&next, state, end_byte_of(next_end));
    }
    crew.wait();
    for (int32_t i = 0; i < used; ++i) {
      Segment& s = segments[static_cast<size_t>(i)];
      if (s.guessed && (s.start_dc != window.dc || s.start_lp != window.lp)) {
        s.guessed = false;
        render_segment(&s, window);
        g_rerendered.fetch_add(1);
      }
      if (s.result != s.count) return kTextSourceReadFailed;
      if (!file_write(file, s.out.data(), 2u * static_cast<uint32_t>(s.count))) return kTextCannotWrite;
      window.dc = s.end_dc;
      window.lp = s.end_lp;
    }
    if (state->source->failed) return kTextSourceReadFailed;
    const RenderState& done = segments[static_cast<size_t>(used - 1)].state;
    // The model's part of the state as one pass leaves it.
    state->play_bit = done.play_bit;
    state->play_phase = done.play_phase;
    state->dec_level = done.dec_level;
    state->dec_bits = done.dec_bits;
    state->cur_byte = done.cur_byte;
    for (int32_t e = 0; e < 8; ++e) state->byte_levels[e] = done.byte_levels[e];
    state->out_level = done.out_level;
    state->out_done = done.out_done;
    state->dc_estimate = done.dc_estimate;
    state->lp_out = done.lp_out;
    current = 1 - current;
    first = end;
  }
  return nullptr;
}
