// How both windows hold a run: a click starts one only from a shown button and outside a run, a
// close during the run waits for its end and stops it after the file in hand, the window system
// is answered every kAnswerInterval, and only the user's own input is dropped meanwhile.

#include "ui/run_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>

#include "scan/system/termination_guard.h"

namespace {

using std::chrono::milliseconds;
using ui::kAnswerInterval;
using ui::RunControl;

TEST(RunControlTest, AClickStartsARunOnlyFromAShownButtonOutsideARun) {
  RunControl control;
  EXPECT_TRUE(control.MayStart(true));
  EXPECT_FALSE(control.MayStart(false));
  {
    RunControl::Run run(control);
    EXPECT_TRUE(control.running());
    EXPECT_FALSE(control.MayStart(true));
    EXPECT_FALSE(control.MayStart(false));
  }
  EXPECT_FALSE(control.running());
  EXPECT_TRUE(control.MayStart(true));
}

TEST(RunControlTest, ACloseDuringTheRunWaitsForItsEndAndStopsIt) {
  struct Case {
    const char* name;
    bool close_before;  // asked before the run starts
    int closes_during;  // asked while it goes on
    bool run_throws;    // the run ends by an exception, as an interrupted one does
    bool close_after;   // the window closes once the run has returned
  } cases[] = {
      {"no close", false, 0, false, false},
      {"closed during the run", false, 1, false, true},
      {"closed twice during the run", false, 2, false, true},
      {"closed during a run that then fails", false, 1, true, true},
      {"a run that fails", false, 0, true, false},
      {"closed before the run", true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh guard forgets the stop asked for by the case before.
    scan::TerminationGuard guard;
    RunControl control;
    if (c.close_before) {
      EXPECT_FALSE(control.PutOffClose());  // the window closes at once
      EXPECT_FALSE(scan::TerminationGuard::Requested());
    }
    try {
      RunControl::Run run(control);
      for (int i = 0; i < c.closes_during; ++i) EXPECT_TRUE(control.PutOffClose());
      EXPECT_EQ(scan::TerminationGuard::Requested(), c.closes_during > 0);
      if (c.run_throws) throw std::runtime_error("run failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(control.running());
    EXPECT_EQ(control.CloseAfterRun(), c.close_after);
    // After the run a close is no longer put off: the window closes.
    EXPECT_FALSE(control.PutOffClose());
  }
}

TEST(RunControlTest, TheWindowSystemIsAnsweredEveryInterval) {
  // A repaint at each of these times since the first, and whether it answers.
  struct Repaint {
    milliseconds at;
    bool answers;
  } repaints[] = {
      {milliseconds(0), true},  // the run's first repaint
      {milliseconds(1), false},
      {kAnswerInterval - milliseconds(1), false},
      {kAnswerInterval, true},
      {kAnswerInterval + milliseconds(1), false},
      {2 * kAnswerInterval - milliseconds(1), false},
      {2 * kAnswerInterval, true},
      // A long file in between: the next repaint answers, and the interval counts from there.
      {10 * kAnswerInterval + milliseconds(7), true},
      {11 * kAnswerInterval, false},
      {11 * kAnswerInterval + milliseconds(7), true},
  };
  RunControl control;
  RunControl::Run run(control);
  // The steady clock of a machine up for an hour.
  const auto first = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  for (const Repaint& repaint : repaints) {
    SCOPED_TRACE(repaint.at.count());
    EXPECT_EQ(control.TimeToAnswer(first + repaint.at), repaint.answers);
  }
}

TEST(RunControlTest, OnlyTheUsersInputInTheWindowIsDropped) {
  struct Case {
    ui::Input input;
    bool dropped;
  } cases[] = {
      {ui::Input::kNone, false},        // paints, pings, close requests
      {ui::Input::kPointer, true},      // a click on the list or a button
      {ui::Input::kKey, true},          // Enter on the button
      {ui::Input::kDragAndDrop, true},  // a folder dropped on the list
      {ui::Input::kSystemKey, false},   // Alt+F4 still closes the window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.input));
    EXPECT_EQ(RunControl::Drops(c.input), c.dropped);
  }
}

}  // namespace
