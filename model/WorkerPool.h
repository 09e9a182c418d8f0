// A fixed set of threads that take the parts of one job together: the calling thread and
// threads - 1 workers, started with the pool and kept until it ends. A run of the pool allocates
// nothing. Each thread has a share of the parts (contiguous, the same at every run with the same
// part count, so a population or a block of neurons stays in the caches of one core from step to
// step) and takes them first; a thread that has finished its share takes the parts left in the
// others' shares. On a busy machine a worker may wake late or lose its core for a while: its
// parts are then taken by the threads that run, and the run does not wait for it.
//
// Between runs the workers spin for a few tens of microseconds before they sleep: the steps of a
// run follow each other closer than that, and a sleeping thread takes longer to wake than a
// small step takes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace rdsim {

// The cores this process may use (at least 1).
[[nodiscard]] int available_cores() noexcept;

// The threads of a `threads` setting: 0 every available core, n up to n; at most
// kMaxPoolThreads.
inline constexpr int kMaxPoolThreads = 64;
[[nodiscard]] int pool_threads_for(int threads) noexcept;

class WorkerPool {
 public:
  // threads: 1..kMaxPoolThreads (clamped).
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  [[nodiscard]] int threads() const noexcept { return threads_; }

  // Runs job(part) for every part 0..parts-1, each once, and returns when all are done. With T
  // = min(threads, parts), thread t < T (the caller is thread 0) has the share of parts
  // t*parts/T .. (t+1)*parts/T - 1, which it takes in order; then it takes, in order, what is
  // left of the shares of threads t+1, t+2, ... The other threads take no part. job must not
  // throw, and its result must not depend on the thread that runs a part. Workers start every
  // run with floating-point traps off; a part that wants them turns them on itself
  // (call_trapped).
  template <class Job>
  void run(int parts, Job& job) {
    if (parts <= 0) return;
    if (threads_ == 1 || parts == 1) {
      for (int p = 0; p < parts; ++p) job(p);
      return;
    }
    call_ = [](void* j, int part) { (*static_cast<Job*>(j))(part); };
    job_ = &job;
    // A share's bounds are counted in kMaxShareParts: a larger job runs as several runs.
    for (int first = 0; first < parts; first += kMaxShareParts) {
      first_ = first;
      parts_ = std::min(parts - first, kMaxShareParts);
      start_and_wait();
    }
  }

 private:
  static constexpr int kMaxShareParts = (1 << 20) - 1;

  void start_and_wait();
  void loop(int t);
  // Takes parts of run `gen` of `active` threads, thread t's share first.
  void take_parts(int t, int active, std::uint64_t gen);

  int threads_;
  std::vector<std::thread> workers_;
  // The run in progress, written before its shares are; read by a thread only after it has
  // taken one of its parts.
  void (*call_)(void*, int) = nullptr;
  void* job_ = nullptr;
  int first_ = 0;
  int parts_ = 0;
  std::atomic<bool> stop_{false};
  // The run's number times kActiveSpan plus its active thread count: a thread that takes no
  // part in a run reads nothing else of it.
  alignas(64) std::atomic<std::uint64_t> generation_{0};
  alignas(64) std::atomic<int> done_{0};  // parts of the run in progress that are done
  // Each thread's share: the run's number (its low 24 bits), the next part and the end of the
  // share, in one word that a thread takes a part from with one compare-and-swap.
  struct alignas(64) Share {
    std::atomic<std::uint64_t> word{0};
  };
  Share shares_[kMaxPoolThreads];
};

}  // namespace rdsim
