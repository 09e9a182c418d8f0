// A fixed set of threads that take the parts of one job together: the calling thread and
// threads - 1 workers, started with the pool and kept until it ends. A run of the pool allocates
// nothing and gives every part to the same thread at every run with the same part count, so a
// population or a block of neurons stays in the caches of one core from step to step.
//
// Between runs the workers spin for a few tens of microseconds before they sleep: the steps of a
// run follow each other closer than that, and a sleeping thread takes longer to wake than a
// small step takes.
#pragma once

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

  // Runs job(part) for every part 0..parts-1 and returns when all are done. With T =
  // min(threads, parts), thread t < T (the caller is thread 0) takes the parts t*parts/T ..
  // (t+1)*parts/T - 1, in order; the other threads are not waited for. job must not throw. Workers start every run with floating-point traps off; a part that wants them turns
  // them on itself (call_trapped).
  template <class Job>
  void run(int parts, Job& job) {
    if (parts <= 0) return;
    if (threads_ == 1 || parts == 1) {
      for (int p = 0; p < parts; ++p) job(p);
      return;
    }
    call_ = [](void* j, int part) { (*static_cast<Job*>(j))(part); };
    job_ = &job;
    parts_ = parts;
    start_and_wait();
  }

 private:
  void start_and_wait();
  void loop(int t);
  void run_share(int t);

  int threads_;
  std::vector<std::thread> workers_;
  void (*call_)(void*, int) = nullptr;
  void* job_ = nullptr;
  int parts_ = 0;
  int active_ = 1;  // threads of the run in progress
  std::atomic<bool> stop_{false};
  // The run's number times kActiveSpan plus its active thread count: a thread that takes no
  // part in a run reads nothing else of it.
  alignas(64) std::atomic<std::uint64_t> generation_{0};
  alignas(64) std::atomic<int> pending_{0};               // workers still at the run's parts
};

}  // namespace rdsim
