/*
 * Keeps the first stop signal in a global flag and passes it on to whatever is running. StopTarget
 * publishes the running model or network in an atomic pointer, on_stop_signal reads it, and code
 * between runs polls stop_signal().
 */
#include "app/BatchSignals.h"

#include <signal.h>

#include <atomic>
#include <csignal>

#include "files/OutputFiles.h"
#include "model/Model.h"
#include "model/Run.h"
#include "network/NetworkRun.h"

namespace rdsim::batch {

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
std::atomic<Model*> g_running_model{nullptr};
// A handler that interrupted a lock's holder would wait for ever, so this pointer must need no
// lock.
static_assert(std::atomic<Model*>::is_always_lock_free);
std::atomic<net::NetworkRun*> g_running_network{nullptr};

extern "C" void on_stop_signal(int sig) {
  if (g_stop_signal == 0) {
    g_stop_signal = sig;
    if (Model* m = g_running_model.load()) request_stop(*m);
    if (net::NetworkRun* r = g_running_network.load()) net::request_stop(*r);
    return;
  }
  // SIGTERM after SIGINT does nothing; a second SIGINT goes on to end the program.
  if (sig != g_stop_signal) return;
  remove_temporary_files_from_signal();
  // With the default action restored, the parent sees a death by signal; the raised signal,
  // blocked in here, arrives once the handler returns.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESTART;  // writes carry on
  sigemptyset(&sa.sa_mask);
  // Blocking all three keeps one stop signal from interrupting another's handler between the test
  // and the setting of g_stop_signal.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup stays ignored
    sigaction(sig, &sa, nullptr);
    sigaddset(&stops, sig);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A stop signal that the parent left blocked (and perhaps pending) is taken from now on.
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

int stop_signal() { return g_stop_signal; }

const char* signal_name(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "a signal";
}

StopTarget::StopTarget(Model& m) : network_(false) { g_running_model = &m; }
StopTarget::StopTarget(net::NetworkRun& run) : network_(true) { g_running_network = &run; }
// Must run before the model or network is destroyed, so declare the StopTarget after it.
StopTarget::~StopTarget() {
  if (network_) g_running_network = nullptr;
  else g_running_model = nullptr;
}

}  // namespace rdsim::batch
