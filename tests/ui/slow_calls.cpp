/*
 * Holds up each readdir64 and syncfs call that the linker redirects here for a settable time, then
 * returns the real function's result; the delays are atomics, so one thread can set them while
 * another makes the calls.
 */
#include "tests/ui/slow_calls.h"

#include <dirent.h>

#include <atomic>
#include <thread>

namespace ui_test {
namespace {

std::atomic<long long> listing_delay_us{0};
std::atomic<long long> sync_delay_us{0};

void Wait(const std::atomic<long long>& delay_us) {
  // Reads the delay once, so the value tested is the value slept.
  if (long long delay = delay_us; delay > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
  }
}

}  // namespace

void SetListingDelay(std::chrono::microseconds delay) { listing_delay_us = delay.count(); }
void SetSyncDelay(std::chrono::microseconds delay) { sync_delay_us = delay.count(); }

}  // namespace ui_test

extern "C" {

struct dirent64* __real_readdir64(DIR* dir);
int __real_syncfs(int fd);

struct dirent64* __wrap_readdir64(DIR* dir) {
  ui_test::Wait(ui_test::listing_delay_us);
  return __real_readdir64(dir);
}

int __wrap_syncfs(int fd) {
  ui_test::Wait(ui_test::sync_delay_us);
  return __real_syncfs(fd);
}

}  // extern "C"
