#pragma once

// How both windows hold a run: it runs inside the click's handler, so the window stays the run's
// until it returns, answering the desktop now and then and closing only after it.

#include <chrono>

namespace ui {

/// How often a run's repaint also answers the window system: well under the few seconds after
/// which a desktop calls a window hung, and rare enough to cost the run nothing measurable.
inline constexpr std::chrono::milliseconds kAnswerInterval{50};

/// The user's input as a window tells it apart while a run answers the window system; whatever
/// else comes (paints, pings, close requests, timers) is kNone.
enum class Input {
  kNone,
  kPointer,      // the mouse, a wheel, a touch or a tablet in the window
  kKey,          // keys and what they type: characters, shortcuts, an input method's text
  kDragAndDrop,  // something dragged over the window or dropped on it
  kSystemKey,    // the system's own keys (Alt+F4, Alt+Space), which close or move the window
};

class RunControl {
 public:
  /// The window's run from its making to its end, whether the run returns or throws.
  class Run {
   public:
    explicit Run(RunControl& control) : control_(control) { control_.running_ = true; }
    ~Run() { control_.running_ = false; }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    RunControl& control_;
  };

  bool running() const { return running_; }

  /// Whether a click of the button starts a run. The button is hidden during a run and after it
  /// (one run per program start), but still answers an accessibility client's press, or another
  /// program's, from inside the run's event pump or after the run: refused, as a hidden button is
  /// not there to be pressed.
  bool MayStart(bool button_shown) const { return button_shown && !running_; }

  /// A close asked for. During a run, it must not cut the run off in the middle of a file: the run
  /// is asked to stop after the file in hand, with its journal written out, and true says the
  /// close waits for CloseAfterRun. False: the window closes now.
  bool PutOffClose();
  /// Whether the window closes once the run has returned, a close having been put off.
  bool CloseAfterRun() const { return close_after_run_; }

  /// Whether the run's repaint at now also answers the window system: kAnswerInterval since it
  /// last did. A look at the clock per entry costs nothing measurable; handling the events per
  /// entry would.
  bool TimeToAnswer(std::chrono::steady_clock::time_point now);

  /// Whether input met while a run answers the window system is dropped: the run owns the window
  /// until it ends, and queued input would only act on the window after the run. The system's
  /// keys still close or move it.
  static bool Drops(Input input);

 private:
  bool running_ = false;
  bool close_after_run_ = false;
  std::chrono::steady_clock::time_point last_answered_{};
};

}  // namespace ui
