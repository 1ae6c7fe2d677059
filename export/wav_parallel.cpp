#include "export/wav_parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/model_segments.h"
#include "engine/output_model.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/file_write.h"
#include "source/platform_error.h"
#include "source/source_file.h"

namespace {

std::atomic<int32_t> g_threads_wanted{0};
std::atomic<int64_t> g_rerendered{0};

struct Segment {
  int64_t first;
  int32_t count;
  bool guessed;      // posted to the crew, to start from a guessed state
  ModelBytes bytes;  // from the byte sounding just before the segment's seek
  RenderState state;
  ModelByteCursor cursor;
  int32_t start_dc, start_lp;  // the filters at first
  int32_t end_dc, end_lp;      // and after the segment
  int32_t result;              // render_samples' count, or -1
  std::vector<int16_t> out;
};

// What every segment shares.
struct Rendering {
  const RenderState* start;
  const SourceFile* quiet;  // the segments' source: their bytes are encoded already
  int32_t warmup;
};

// How a segment's rendering starts: from the true filters at its first sample,
// or from a guess, silent filters a warm-up earlier.
enum class SegmentStart { True, Guessed };

// Renders one segment into its buffer, from dc and lp at first or from a guess.
void render_segment(Segment* s, const Rendering& r, SegmentStart from, int32_t dc, int32_t lp) {
  s->cursor.bytes = &s->bytes;
  if (from == SegmentStart::Guessed) {
    model_seek(&s->state, *r.start, s->first - r.warmup, 0, 0, &s->cursor);
    s->state.source = const_cast<SourceFile*>(r.quiet);
    if (r.warmup > 0 && render_samples(&s->state, s->out.data(), r.warmup) != r.warmup) {
      s->result = -1;
      return;
    }
  } else {
    model_seek(&s->state, *r.start, s->first, dc, lp, &s->cursor);
    s->state.source = const_cast<SourceFile*>(r.quiet);
  }
  s->start_dc = s->state.dc_estimate;
  s->start_lp = s->state.lp_out;
  s->result = render_samples(&s->state, s->out.data(), s->count);
  s->end_dc = s->state.dc_estimate;
  s->end_lp = s->state.lp_out;
}

// Threads that take guessed segments from a queue in order, whichever is free:
// no thread waits for the others, so one held up by the machine holds up only
// its own segment.
class Crew {
 public:
  Crew(std::vector<Segment>* segments, const Rendering& rendering, int32_t threads)
      : segments_(segments), rendering_(rendering), done_flags_(segments->size(), 0) {
    for (int32_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void post(size_t slot) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_flags_[slot] = 0;
      queue_.push_back(slot);
    }
    wake_.notify_one();
  }
  void wait(size_t slot) {
    std::unique_lock<std::mutex> hold(lock_);
    finished_.wait(hold, [&] { return done_flags_[slot] != 0; });
  }

 private:
  void work() {
    for (;;) {
      size_t slot;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return quit_ || !queue_.empty(); });
        if (quit_) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      render_segment(&(*segments_)[slot], rendering_, SegmentStart::Guessed, 0, 0);
      {
        std::lock_guard<std::mutex> hold(lock_);
        done_flags_[slot] = 1;
      }
      finished_.notify_all();
    }
  }

  std::vector<Segment>* segments_;
  const Rendering rendering_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_, finished_;
  std::deque<size_t> queue_;
  std::vector<char> done_flags_;  // under lock_
  bool quit_ = false;
};

// Writes the segments handed to it in order on a thread of its own, reporting
// progress and looking for a cancel before each, so that the encoder's thread
// goes on while a write waits for the disk. Stops at a cancel or a failed write.
class SegmentWriter {
 public:
  SegmentWriter(BufferedFile* file, ConversionCounters* counters, int64_t total)
      : file_(file), counters_(counters), total_(total), thread_([this] { work(); }) {}
  // Ends after the write under way; the job waits for the writes it needs first.
  ~SegmentWriter() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  // The segment's samples must stay as they are until written() passes it.
  void hand(const Segment* segment) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(segment);
    }
    wake_.notify_one();
  }
  // Waits until count segments are written or the writer stopped; its text then.
  const char* wait_written(int64_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    written_cv_.wait(hold, [&] { return written_ >= count || result_ != nullptr; });
    return result_;
  }
  const char* result() {
    std::lock_guard<std::mutex> hold(lock_);
    return result_;
  }
  // The system's reason for a failed write, noted on the calling thread as if
  // it had made the write.
  void hand_on_reason() {
    std::lock_guard<std::mutex> hold(lock_);
    if (reason_noted_) platform_error_note(reason_code_);
  }

 private:
  void work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return quit_ || !queue_.empty(); });
      if (quit_) return;  // the job is over: written in full, or given up
      if (result_ != nullptr) {
        queue_.clear();
        continue;
      }
      const Segment* s = queue_.front();
      queue_.pop_front();
      hold.unlock();
      const char* text = nullptr;
      bool noted = false;
      if (!report_progress(counters_, static_cast<double>(s->first) / static_cast<double>(total_))) {
        text = kTextCancelled;
      } else if (!file_write(file_, s->out.data(), 2u * static_cast<uint32_t>(s->count))) {
        text = kTextCannotWrite;
        noted = platform_error_noted();
      }
      const int32_t code = platform_error_code();
      hold.lock();
      if (noted) reason_noted_ = true, reason_code_ = code;
      if (text) {
        result_ = text;
      } else {
        ++written_;
      }
      written_cv_.notify_all();
    }
  }

  BufferedFile* file_;
  ConversionCounters* counters_;
  const int64_t total_;
  std::mutex lock_;
  std::condition_variable wake_, written_cv_;
  std::deque<const Segment*> queue_;
  int64_t written_ = 0;
  const char* result_ = nullptr;  // under lock_: why the writer stopped
  bool reason_noted_ = false;     // and the system's reason for a failed write
  int32_t reason_code_ = 0;
  bool quit_ = false;
  std::thread thread_;  // last: it starts once the rest is set up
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
  auto first_byte_of = [&](int64_t sample) {  // the byte sounding just before the sample
    return std::max<int64_t>(0, model_byte_at(start, sample * per_sample - per_advance));
  };
  auto end_byte_of = [&](int64_t sample) { return model_byte_at(start, sample * per_sample - per_advance) + 1; };
  const int64_t segment_count = (n + kModelSegmentSamples - 1) / kModelSegmentSamples;

  // A slot more than threads: while the oldest waits to be written, every thread
  // still has a segment to render.
  const int32_t slot_count = threads + 1;
  std::vector<Segment> slots(static_cast<size_t>(slot_count));
  for (Segment& s : slots) s.out.resize(kModelSegmentSamples);
  // The encoder's bytes from the first a segment not yet posted needs.
  ModelBytes stream, spare;
  stream.next_level = state->dec_level;
  const Rendering rendering{&start, &quiet, warmup};
  // The early returns below rely on the order of these locals: destroyed in
  // reverse, the writer (declared last) finishes the write under way and ends
  // first, then the crew finishes the segments it renders, and only then go the
  // slots, the byte windows, quiet and start, which both threads read.
  Crew crew(&slots, rendering, threads);

  // Encodes the bytes of segment k and gives it to the crew; the first is
  // rendered from the true state when it is written.
  auto post = [&](int64_t k) {
    Segment& s = slots[static_cast<size_t>(k % slot_count)];
    s.first = k * kModelSegmentSamples;
    s.count = static_cast<int32_t>(std::min<int64_t>(kModelSegmentSamples, n - s.first));
    s.guessed = k > 0;
    const int64_t seek = s.guessed ? s.first - warmup : s.first;
    model_bytes_extend(&stream, state, end_byte_of(s.first + s.count));
    model_bytes_tail(&s.bytes, stream, first_byte_of(seek));
    model_bytes_tail(&spare, stream, first_byte_of(s.first + s.count - warmup));
    std::swap(stream, spare);
    if (s.guessed) crew.post(static_cast<size_t>(k % slot_count));
  };

  SegmentWriter writer(file, counters, n);
  auto writer_stopped = [&](const char* text) {
    writer.hand_on_reason();
    return text;
  };
  int32_t dc = state->dc_estimate, lp = state->lp_out;
  int64_t posted = 0;
  for (int64_t k = 0; k < segment_count; ++k) {
    while (posted < segment_count && posted < k + slot_count) {
      // The slot's last segment must be written before its buffer is used again.
      if (const char* text = writer.wait_written(posted - slot_count + 1)) return writer_stopped(text);
      post(posted++);
      if (state->source->failed) return kTextSourceReadFailed;
    }
    Segment& s = slots[static_cast<size_t>(k % slot_count)];
    bool from_true_state = !s.guessed;  // the first segment, or a guess that proved wrong
    if (s.guessed) {
      crew.wait(static_cast<size_t>(k % slot_count));
      if (s.result == s.count && (s.start_dc != dc || s.start_lp != lp)) {
        from_true_state = true;
        g_rerendered.fetch_add(1);
      }
    }
    if (from_true_state) render_segment(&s, rendering, SegmentStart::True, dc, lp);
    if (s.result != s.count) return kTextSourceReadFailed;
    if (const char* text = writer.result()) return writer_stopped(text);
    writer.hand(&s);
    dc = s.end_dc;
    lp = s.end_lp;
    if (k + 1 == segment_count) model_state_take(state, s.state);  // as one pass leaves it
  }
  const char* text = writer.wait_written(segment_count);
  return text ? writer_stopped(text) : nullptr;
}
