#pragma once

// When a run starts its work ahead (work_ahead.h): at once, never, or once its own looks at files'
// ends prove slow, as over a network.

#include <bit>
#include <chrono>
#include <cstdint>

namespace scan {

/// When a run looks at the next files while it tags the one in hand.
enum class WorkAhead {
  kNever,
  kWhenSlow,  // once looking at files' ends proves slow, as over a network
  kAlways,
};

/// Times the run's looks at files' ends until they prove slow: a few hundred microseconds each is
/// a network's round trips, where a local disk answers in a few microseconds.
class SlowEndTimer {
 public:
  using Clock = std::chrono::steady_clock;

  /// Every look at first, then one in 16: a tree that goes on onto a network mount further down is
  /// still noticed, and a long local run does not pay for the clock on every file.
  bool Wanted() { return timed_ < kAllTimed || (++untimed_ & 15) == 0; }
  void Add(Clock::duration took) {
    ++timed_;
    recent_ = static_cast<uint8_t>((recent_ << 1) | (took >= kSlow ? 1 : 0));
  }
  /// Most of the last eight looks timed were slow, so that a few pauses of a busy machine do not
  /// decide it.
  bool Slow() const { return std::popcount(recent_) >= 5; }

 private:
  static constexpr Clock::duration kSlow = std::chrono::microseconds(250);
  static constexpr int kAllTimed = 256;
  int timed_ = 0;
  unsigned untimed_ = 0;
  uint8_t recent_ = 0;  // one bit a look, the newest lowest: set when slow
};

/// Whether a run told work_ahead starts its work ahead now, given the looks timer has timed.
inline bool StartsAhead(WorkAhead work_ahead, const SlowEndTimer& timer) {
  return work_ahead == WorkAhead::kAlways || (work_ahead == WorkAhead::kWhenSlow && timer.Slow());
}

}  // namespace scan
