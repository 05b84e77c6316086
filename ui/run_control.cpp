/*
 * Holds a close back while a run lasts, paces its answers to the window system and sorts input.
 */
#include "ui/run_control.h"

#include "scan/system/termination_guard.h"

namespace ui {

bool RunControl::PutOffClose() {
  if (!running_) return false;
  close_after_run_ = true;
  scan::TerminationGuard::Request();
  return true;
}

bool RunControl::TimeToAnswer(std::chrono::steady_clock::time_point now) {
  if (now - last_answered_ < kAnswerInterval) return false;
  // Only an answer moves the mark: calls 20 ms apart are answered at every third, after 60 ms.
  last_answered_ = now;
  return true;
}

bool RunControl::Drops(Input input) {
  switch (input) {
    case Input::kPointer:
    case Input::kKey:
    case Input::kDragAndDrop:
      return true;
    case Input::kNone:
    case Input::kSystemKey:
      break;
  }
  return false;
}

}  // namespace ui
