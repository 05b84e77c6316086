// The termination guard on POSIX systems: the ending signals' handlers swapped for the run's.

#include <atomic>
#include <csignal>
#include <cstddef>
#include <iterator>

#include "scan/system/termination_guard.h"

namespace scan {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kSignalCount = std::size(kTerminationSignals);

// Set by the handler on whichever thread the signal comes to, read by the run's: lock-free
// atomics, which a handler may set and another thread read.
std::atomic<int> requested_signal{0};
std::atomic<bool> requested_stop{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
struct sigaction saved_actions[kSignalCount];
bool installed[kSignalCount];

extern "C" void NoteTerminationSignal(int signal) { requested_signal = signal; }

}  // namespace

TerminationGuard::TerminationGuard() {
  requested_signal = 0;
  requested_stop = false;
  struct sigaction action = {};
  action.sa_handler = NoteTerminationSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : kTerminationSignals) sigaddset(&action.sa_mask, signal);
  for (size_t i = 0; i < kSignalCount; ++i) {
    installed[i] = false;
    if (::sigaction(kTerminationSignals[i], nullptr, &saved_actions[i]) != 0) continue;
    if (saved_actions[i].sa_handler == SIG_IGN) continue;  // e.g. started with nohup
    installed[i] = ::sigaction(kTerminationSignals[i], &action, nullptr) == 0;
  }
}

TerminationGuard::~TerminationGuard() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (installed[i]) ::sigaction(kTerminationSignals[i], &saved_actions[i], nullptr);
    installed[i] = false;
  }
  if (int signal = requested_signal; signal != 0) {
    requested_signal = 0;
    ::raise(signal);
  }
}

bool TerminationGuard::Requested() { return requested_signal != 0 || requested_stop; }

void TerminationGuard::Request() { requested_stop = true; }

}  // namespace scan
