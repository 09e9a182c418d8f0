#include "model/Faults.h"

#include <cfenv>
#include <csetjmp>
#include <csignal>
#include <cstdio>

#include "model/vector/CpuFeatures.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace rdsim {

DataFileError::DataFileError(std::string file, int line, const std::string& problem)
    : ModelError("Data file \"" + file + "\"" +
                 (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + problem),
      file_(std::move(file)),
      line_(line) {}

namespace {

std::string fault_place(double t, int step) {
  if (step <= 0) return "at the start of the run, before step 1";
  char buf[96];
  std::snprintf(buf, sizeof buf, "at t = %.4f ms, step %d", t * 1000, step);
  return buf;
}

}  // namespace

FloatingPointFault::FloatingPointFault(const std::string& fault)
    : ModelError(fault), fault_(fault) {}

FloatingPointFault::FloatingPointFault(const std::string& fault, double t, int step)
    : ModelError(fault + "\n" + fault_place(t, step)), fault_(fault), located_(true) {}

namespace {

// The innermost trapped call, and whether the traps are on. A trap jumps back into that call;
// the model code between it and the trap keeps no objects that need destruction.
thread_local sigjmp_buf* t_env = nullptr;
thread_local bool t_traps_on = false;
thread_local volatile sig_atomic_t t_fault_code = 0;

// Switched around every call-back of every step, so on x86-64 only the SSE control register is
// touched (all double arithmetic, the library's included, runs there); elsewhere through fenv.
void set_traps(bool on) {
#if defined(__x86_64__) && defined(__SSE2__)
  constexpr unsigned kFlags = 0x3F;                             // sticky exception flags
  constexpr unsigned kMasks = (1u << 7) | (1u << 9) | (1u << 10);  // invalid, zero-divide, overflow
  unsigned csr = _mm_getcsr() & ~kFlags;
  csr = on ? (csr & ~kMasks) : (csr | kMasks);
  _mm_setcsr(csr);
#else
  std::feclearexcept(FE_ALL_EXCEPT);
  if (on)
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  else
    fedisableexcept(FE_ALL_EXCEPT);
#endif
  t_traps_on = on;
}

void on_sigfpe(int sig, siginfo_t* info, void*) {
  if (t_env == nullptr || !t_traps_on) {
    // Not ours: die as the default action would.
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  t_fault_code = info->si_code;
  siglongjmp(*t_env, 1);
}

void install_handler() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_sigfpe;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
    return true;
  }();
  (void)installed;
}

const char* fault_text(int code) {
  switch (code) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      return "Floating point division by zero";
    case FPE_FLTOVF:
      return "Floating point overflow";
    default:
      return "Invalid floating point operation";
  }
}

// Kept out of call_trapped so that nothing there lives across the jump.
bool enter(sigjmp_buf& env, void (*fn)(void*), void* ctx) {
  if (sigsetjmp(env, 1) != 0) return false;
  // Whatever ran before may have left the vector registers' upper halves dirty.
  clear_upper_state();
  set_traps(true);
  fn(ctx);
  return true;
}

}  // namespace

void call_trapped(void (*fn)(void* ctx), void* ctx) {
  install_handler();
  sigjmp_buf env;
  sigjmp_buf* const outer_env = t_env;
  const bool outer_on = t_traps_on;
  t_env = &env;
  bool completed = false;
  try {
    completed = enter(env, fn, ctx);
  } catch (...) {
    t_env = outer_env;
    set_traps(outer_on);
    throw;
  }
  t_env = outer_env;
  set_traps(outer_on);
  if (!completed) throw FloatingPointFault(fault_text(t_fault_code));
}

TrapPause::TrapPause() : was_on_(t_traps_on) {
  if (was_on_) set_traps(false);
}

TrapPause::~TrapPause() {
  if (was_on_) set_traps(true);
  // Control comes back from toolkit or library code here.
  clear_upper_state();
}

}  // namespace rdsim
