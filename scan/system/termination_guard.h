#pragma once

// How a run stops early without leaving a file half tagged: the program's ending signals (or their
// console twins) and a window's close wait for the file in hand.

namespace scan {

/// While it lives, the signals that ask the program to end (SIGTERM, SIGINT, SIGHUP, or what the
/// system has for them) are only noted, so that the file being tagged is finished or cut back and
/// the journal written out first. Its end puts the program's own handling back and, when such a
/// signal came, hands it on: the program then ends as it would have. Signals the program ignores
/// stay ignored.
class TerminationGuard {
 public:
  TerminationGuard();
  ~TerminationGuard();
  TerminationGuard(const TerminationGuard&) = delete;
  TerminationGuard& operator=(const TerminationGuard&) = delete;

  /// Whether such a signal came, or Request was called, while a guard lives.
  static bool Requested();
  /// Asks the run to stop after the file in hand as such a signal does, but leaves the program
  /// running: for a window closed during a run, which then closes itself. Reset by the next guard.
  static void Request();
};

}  // namespace scan
