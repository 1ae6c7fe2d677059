#include "source/source_read_ahead.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "source/platform_error.h"
#include "source/source_file.h"

struct SourceReadAhead {
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake, idle;
  bool busy = false;  // a fill is asked for or running
  bool quit = false;
  int page = -1;       // the page filled ahead and not yet looked at; -1 none
  bool ok = true;      // how its fill went
  bool noted = false;  // and the system's reason when it failed, for the reading thread
  int32_t code = 0;
};

namespace {

void reader(SourceFile* slot, SourceReadAhead* ra) {
  std::unique_lock<std::mutex> hold(ra->lock);
  for (;;) {
    ra->wake.wait(hold, [ra] { return ra->busy || ra->quit; });
    if (ra->quit) return;
    const int p = ra->page;
    const int32_t start = slot->page_start[p];
    const int32_t count = slot->page_count[p];
    hold.unlock();
    // The reading thread touches neither the file nor page p until it is idle again.
    const bool ok =
        source_read_frames(slot, static_cast<uint32_t>(start / slot->channels),
                           static_cast<uint32_t>(count / slot->channels), slot->cache + p * kCachePageSamples);
    const bool noted = !ok && platform_error_noted();
    const int32_t code = platform_error_code();
    hold.lock();
    ra->ok = ok;
    ra->noted = noted;
    ra->code = code;
    ra->busy = false;
    ra->idle.notify_one();
  }
}

// Waits until no fill runs; the page filled ahead then belongs to the reading thread again.
void wait_idle(SourceReadAhead* ra) {
  std::unique_lock<std::mutex> hold(ra->lock);
  ra->idle.wait(hold, [ra] { return !ra->busy; });
}

void drop_failed_page(SourceFile* slot, SourceReadAhead* ra) {
  if (ra->page >= 0 && !ra->ok) {
    slot->page_start[ra->page] = -1;
    slot->page_count[ra->page] = 0;
  }
  ra->page = -1;
}

}  // namespace

bool source_read_ahead_start(SourceFile* slot) {
  if (slot->read_ahead || slot->sample_count <= 0 || std::thread::hardware_concurrency() < 2) return false;
  SourceReadAhead* ra = new (std::nothrow) SourceReadAhead;
  if (!ra) return false;
  ra->thread = std::thread(reader, slot, ra);
  slot->read_ahead = ra;
  return true;
}

void source_read_ahead_stop(SourceFile* slot) {
  SourceReadAhead* ra = slot->read_ahead;
  if (!ra) return;
  wait_idle(ra);
  drop_failed_page(slot, ra);
  {
    std::lock_guard<std::mutex> hold(ra->lock);
    ra->quit = true;
  }
  ra->wake.notify_one();
  ra->thread.join();
  delete ra;
  slot->read_ahead = nullptr;
}

void source_read_ahead_settle(SourceFile* slot, int32_t index) {
  SourceReadAhead* ra = slot->read_ahead;
  wait_idle(ra);
  const int p = ra->page;
  if (p < 0) return;
  const bool in_page = index >= slot->page_start[p] && index - slot->page_start[p] < slot->page_count[p];
  if (in_page) {
    if (!ra->ok) {  // as the fill in order would have failed now, for the same reason
      slot->failed = 1;
      if (ra->noted) platform_error_note(ra->code);
    }
    ra->page = -1;
    return;
  }
  drop_failed_page(slot, ra);
}

void source_read_ahead_next(SourceFile* slot) {
  SourceReadAhead* ra = slot->read_ahead;
  if (slot->hit_count <= 0) return;
  const int32_t next = slot->hit_start + kCachePageSamples;
  if (next >= slot->sample_count) return;
  const int q = slot->hit_samples == slot->cache ? 1 : 0;  // the page not read last
  if (slot->page_start[q] == next) return;
  const int32_t remaining = slot->sample_count - next;
  slot->page_start[q] = next;
  slot->page_count[q] = remaining < kCachePageSamples ? remaining : kCachePageSamples;
  std::lock_guard<std::mutex> hold(ra->lock);
  ra->page = q;
  ra->ok = true;
  ra->busy = true;
  ra->wake.notify_one();
}
