// The worker pool: every part of a run is taken once, each share begun by its own thread, the
// same thread at every run, the parts of a thread held up taken by the others; a run of fewer
// parts than threads waits for no idle thread; traps turned on in one part reach neither the
// other parts nor the workers' next runs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "model/Faults.h"
#include "model/WorkerPool.h"

namespace rdsim {
namespace {

// Every part is taken once; when every thread is on time (here each share's first part waits
// for every thread to be in one), thread t begins its own share, the same thread at every run,
// the caller the first share, and as many threads take part as there are parts, up to the
// pool's.
TEST(WorkerPool, EveryPartOnceEachShareBegunByItsThread) {
  struct Case {
    int threads, parts;
  };
  const Case cases[] = {{1, 1}, {1, 5}, {2, 1}, {2, 2}, {3, 7}, {4, 3}, {8, 64}, {5, 1000}};
  for (const Case& c : cases) {
    WorkerPool pool(c.threads);
    ASSERT_EQ(pool.threads(), c.threads);
    const int T = std::min(c.threads, c.parts);
    const auto share_start = [&](int t) { return static_cast<long long>(c.parts) * t / T; };
    std::vector<std::thread::id> first(static_cast<std::size_t>(T));
    for (int run = 0; run < 20; ++run) {
      std::vector<std::atomic<int>> taken(static_cast<std::size_t>(c.parts));
      std::vector<std::thread::id> by(static_cast<std::size_t>(c.parts));
      std::atomic<int> arrived{0};
      auto job = [&](int p) {
        taken[static_cast<std::size_t>(p)].fetch_add(1);
        by[static_cast<std::size_t>(p)] = std::this_thread::get_id();
        bool starts_share = false;
        for (int t = 0; t < T; ++t) starts_share = starts_share || share_start(t) == p;
        if (!starts_share) return;
        arrived.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (arrived.load() < T && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
      };
      pool.run(c.parts, job);
      for (int p = 0; p < c.parts; ++p)
        ASSERT_EQ(taken[static_cast<std::size_t>(p)].load(), 1)
            << c.threads << " threads, part " << p;
      std::vector<std::thread::id> starters;
      for (int t = 0; t < T; ++t) {
        const std::thread::id id = by[static_cast<std::size_t>(share_start(t))];
        if (run == 0) first[static_cast<std::size_t>(t)] = id;
        EXPECT_EQ(id, first[static_cast<std::size_t>(t)])
            << c.threads << " threads, share " << t << ", run " << run;
        if (std::find(starters.begin(), starters.end(), id) == starters.end())
          starters.push_back(id);
      }
      EXPECT_EQ(first[0], std::this_thread::get_id());
      EXPECT_EQ(static_cast<int>(starters.size()), T);
    }
  }
}

// A thread held in one of its parts does not hold up the rest of its share: the other threads
// take them. Part 0 (the caller's) waits until every other part is done; with shares taken only
// by their own threads it would wait out its time limit.
TEST(WorkerPool, PartsOfAThreadHeldUpAreTakenByTheOthers) {
  struct Case {
    int threads, parts;
  };
  for (const Case c : {Case{2, 8}, Case{4, 16}, Case{3, 100}}) {
    WorkerPool pool(c.threads);
    std::atomic<int> done{0};
    bool others_done = false;
    auto job = [&](int p) {
      if (p == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (done.load() < c.parts - 1 && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        others_done = done.load() == c.parts - 1;
      }
      done.fetch_add(1);
    };
    pool.run(c.parts, job);
    EXPECT_TRUE(others_done) << c.threads << " threads, " << c.parts << " parts";
    EXPECT_EQ(done.load(), c.parts);
  }
}

// When the system gives fewer threads than asked (a limit of address space here: each thread's
// stack takes 8 MB of it), the pool works with those it could start instead of ending the
// program, and still takes every part once.
TEST(WorkerPool, FewerThreadsThanAskedStillRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  const pid_t pid = ::fork();
  if (pid == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{now + (40u << 20), now + (40u << 20)};  // room for about four stacks
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    WorkerPool pool(kMaxPoolThreads);
    if (pool.threads() < 1 || pool.threads() >= kMaxPoolThreads) ::_exit(4);
    std::vector<std::atomic<int>> taken(100);
    auto job = [&](int p) { taken[static_cast<std::size_t>(p)].fetch_add(1); };
    pool.run(100, job);
    for (const auto& t : taken)
      if (t.load() != 1) ::_exit(5);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "4: no thread was refused; 5: a part was not taken once";
#endif
}

TEST(WorkerPool, ThreadsOfASetting) {
  EXPECT_GE(available_cores(), 1);
  EXPECT_EQ(pool_threads_for(0), std::min(available_cores(), kMaxPoolThreads));
  EXPECT_EQ(pool_threads_for(3), 3);
  EXPECT_EQ(pool_threads_for(1000), kMaxPoolThreads);
  EXPECT_EQ(WorkerPool(0).threads(), 1);
  EXPECT_EQ(WorkerPool(1000).threads(), kMaxPoolThreads);
}

// A part that faults inside its own trapped call reports there; the workers run the next parts
// with traps off again.
TEST(WorkerPool, TrapsStayInThePartThatTurnsThemOn) {
  WorkerPool pool(4);
  std::vector<int> faulted(4, 0);
  volatile double zero = 0;
  for (int run = 0; run < 3; ++run) {
    auto job = [&](int p) {
      const auto k = static_cast<std::size_t>(p);
      if (run == 0 && p == 2) {
        try {
          run_trapped([&] {
            volatile double x = 1 / zero;
            (void)x;
          });
        } catch (const FloatingPointFault& f) {
          faulted[k] = f.fault() == "Floating point division by zero" ? 1 : -1;
        }
      } else {
        // Traps off: infinity, no signal (a trap left on would end the test program here).
        volatile double x = 1 / zero;
        (void)x;
      }
    };
    pool.run(4, job);
  }
  EXPECT_EQ(faulted, (std::vector<int>{0, 0, 1, 0}));
}

}  // namespace
}  // namespace rdsim
