/*
 * Sleeps for a settable number of microseconds before each wrapped readdir64 call, the one that
 * finds the end included, then returns the real call's result.
 */
#include "tests/ui/slow_listing.h"

#include <dirent.h>

#include <atomic>
#include <thread>

namespace ui_test {
namespace {

std::atomic<long long> delay_us{0};

}  // namespace

void SetListingDelay(std::chrono::microseconds delay) { delay_us = delay.count(); }

}  // namespace ui_test

extern "C" {

struct dirent64* __real_readdir64(DIR* dir);

struct dirent64* __wrap_readdir64(DIR* dir) {
  if (long long delay = ui_test::delay_us; delay > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
  }
  return __real_readdir64(dir);
}

}  // extern "C"
