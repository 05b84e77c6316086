/*
 * Sleeps for a settable number of milliseconds before each wrapped syncfs call, then returns the
 * real call's result; at zero it calls straight through.
 */
#include "tests/ui/slow_sync.h"

#include <atomic>
#include <thread>

namespace ui_test {
namespace {

std::atomic<long long> delay_ms{0};

}  // namespace

void SetSyncDelay(std::chrono::milliseconds delay) { delay_ms = delay.count(); }

}  // namespace ui_test

extern "C" {

int __real_syncfs(int fd);

int __wrap_syncfs(int fd) {
  if (long long delay = ui_test::delay_ms; delay > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  return __real_syncfs(fd);
}

}  // extern "C"
