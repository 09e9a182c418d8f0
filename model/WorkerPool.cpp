#include "model/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cfenv>
#include <system_error>

#include "model/vector/CpuFeatures.h"

namespace rdsim {

int available_cores() noexcept {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int pool_threads_for(int threads) noexcept {
  const int n = threads > 0 ? threads : available_cores();
  return std::clamp(n, 1, kMaxPoolThreads);
}

namespace {

constexpr std::uint64_t kActiveSpan = 256;  // above kMaxPoolThreads
static_assert(kMaxPoolThreads < static_cast<int>(kActiveSpan));

// About 50 microseconds of waiting before a thread sleeps.
constexpr int kSpins = 2000;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until `a` no longer holds `old`; returns what it holds then.
template <class T>
T wait_change(const std::atomic<T>& a, T old) {
  for (int i = 0; i < kSpins; ++i) {
    const T now = a.load(std::memory_order_acquire);
    if (now != old) return now;
    pause();
  }
  for (;;) {
    a.wait(old, std::memory_order_acquire);
    const T now = a.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

}  // namespace

WorkerPool::WorkerPool(int threads) : threads_(std::clamp(threads, 1, kMaxPoolThreads)) {
  workers_.reserve(static_cast<std::size_t>(threads_ - 1));
  for (int t = 1; t < threads_; ++t) {
    try {
      workers_.emplace_back([this, t] { loop(t); });
    } catch (const std::system_error&) {
      // The system gives no more threads (a limit of memory or of processes): the pool works
      // with those it has, and the numbers are the same on any number of threads. (Thrown out
      // of here, the threads already started would end the program as their vector went.)
      break;
    }
  }
  threads_ = static_cast<int>(workers_.size()) + 1;
}

WorkerPool::~WorkerPool() {
  if (workers_.empty()) return;
  stop_.store(true);
  generation_.store((generation_.load() / kActiveSpan + 1) * kActiveSpan,
                    std::memory_order_release);
  generation_.notify_all();
  for (std::thread& w : workers_) w.join();
}

namespace {

// A share's word: the run's number in the top 24 bits, the next part and the end of the share
// in 20 bits each.
constexpr int kPartBits = 20;
constexpr std::uint64_t kPartMask = (std::uint64_t{1} << kPartBits) - 1;
constexpr std::uint64_t kGenMask = (std::uint64_t{1} << 24) - 1;

constexpr std::uint64_t share_word(std::uint64_t gen, std::uint64_t next, std::uint64_t end) {
  return (gen & kGenMask) << (2 * kPartBits) | next << kPartBits | end;
}

// Takes the next part of a share of run `gen`: false when the share is done or belongs to
// another run.
bool take(std::atomic<std::uint64_t>& word, std::uint64_t gen, int& part) {
  std::uint64_t w = word.load(std::memory_order_acquire);
  for (;;) {
    const std::uint64_t next = w >> kPartBits & kPartMask;
    if ((w >> (2 * kPartBits)) != (gen & kGenMask) || next >= (w & kPartMask)) return false;
    if (word.compare_exchange_weak(w, w + (std::uint64_t{1} << kPartBits),
                                   std::memory_order_acq_rel, std::memory_order_acquire)) {
      part = static_cast<int>(next);
      return true;
    }
  }
}

}  // namespace

void WorkerPool::take_parts(int t, int active, std::uint64_t gen) {
  for (int k = 0; k < active; ++k) {
    std::atomic<std::uint64_t>& word = shares_[(t + k) % active].word;
    int part = 0;
    while (take(word, gen, part)) {
      // The run cannot end before this part is done: what it wrote before its shares holds.
      const int parts = parts_;
      call_(job_, first_ + part);
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) done_.notify_one();
    }
  }
}

void WorkerPool::start_and_wait() {
  const int active = std::min(threads_, parts_);
  const long long parts = parts_;
  const std::uint64_t run = generation_.load(std::memory_order_relaxed) / kActiveSpan + 1;
  done_.store(0, std::memory_order_relaxed);
  for (int t = 0; t < active; ++t)
    shares_[t].word.store(share_word(run, static_cast<std::uint64_t>(parts * t / active),
                                     static_cast<std::uint64_t>(parts * (t + 1) / active)),
                          std::memory_order_release);
  generation_.store(run * kActiveSpan + static_cast<std::uint64_t>(active),
                    std::memory_order_release);
  generation_.notify_all();
  take_parts(0, active, run);
  // Waits for the parts, not for the threads: a worker that wakes after they are done finds
  // none of them left.
  for (int finished = done_.load(std::memory_order_acquire); finished != parts_;)
    finished = wait_change(done_, finished);
}

void WorkerPool::loop(int t) {
  std::uint64_t seen = 0;
  for (;;) {
    seen = wait_change(generation_, seen);
    if (stop_.load()) return;
    const int active = static_cast<int>(seen % kActiveSpan);
    if (active <= t) continue;  // no part of this run
    // A part of the last run may have left the vector registers' upper halves dirty; traps
    // stay off outside a part's own trapped call.
    fedisableexcept(FE_ALL_EXCEPT);
    clear_upper_state();
    take_parts(t, active, seen / kActiveSpan);
  }
}

}  // namespace rdsim
