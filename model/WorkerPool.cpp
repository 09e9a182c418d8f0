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

void WorkerPool::run_share(int t) {
  const long long parts = parts_;
  const int lo = static_cast<int>(parts * t / active_);
  const int hi = static_cast<int>(parts * (t + 1) / active_);
  for (int p = lo; p < hi; ++p) call_(job_, p);
}

void WorkerPool::start_and_wait() {
  active_ = std::min(threads_, parts_);
  pending_.store(active_ - 1, std::memory_order_relaxed);
  const std::uint64_t run = generation_.load(std::memory_order_relaxed) / kActiveSpan + 1;
  generation_.store(run * kActiveSpan + static_cast<std::uint64_t>(active_),
                    std::memory_order_release);
  generation_.notify_all();
  run_share(0);
  for (int left = pending_.load(std::memory_order_acquire); left != 0;)
    left = wait_change(pending_, left);
}

void WorkerPool::loop(int t) {
  std::uint64_t seen = 0;
  for (;;) {
    seen = wait_change(generation_, seen);
    if (stop_.load()) return;
    if (static_cast<int>(seen % kActiveSpan) <= t) continue;  // no part of this run
    // A part of the last run may have left the vector registers' upper halves dirty; traps
    // stay off outside a part's own trapped call.
    fedisableexcept(FE_ALL_EXCEPT);
    clear_upper_state();
    run_share(t);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
  }
}

}  // namespace rdsim
