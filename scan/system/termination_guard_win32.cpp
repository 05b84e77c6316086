// The termination guard on Windows: a console control handler notes the console's ending events.

#include <windows.h>

#include <atomic>

#include "scan/system/termination_guard.h"

namespace scan {
namespace {

std::atomic<DWORD> requested_event{0};
std::atomic<bool> requested_stop{false};
std::atomic<bool> guarding{false};
HANDLE run_finished = nullptr;

// Called on a thread of its own. Ctrl+C and Ctrl+Break are only noted; for a closed console, a
// logoff or a shutdown the system ends the process once the handler returns, so it waits until the
// run has finished its file and written out the journal.
BOOL WINAPI NoteTerminationRequest(DWORD event) {
  if (!guarding) return FALSE;
  requested_event = event;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    ::WaitForSingleObject(run_finished, INFINITE);
  }
  return TRUE;
}

}  // namespace

TerminationGuard::TerminationGuard() {
  requested_event = 0;
  requested_stop = false;
  if (run_finished == nullptr) run_finished = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ::ResetEvent(run_finished);
  guarding = true;
  // A console that ignores Ctrl+C never calls the handler for it: ignored stays ignored.
  ::SetConsoleCtrlHandler(NoteTerminationRequest, TRUE);
}

TerminationGuard::~TerminationGuard() {
  guarding = false;
  ::SetConsoleCtrlHandler(NoteTerminationRequest, FALSE);
  if (requested_event != 0) {
    // The end the system's own handler gives every one of these events.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  ::SetEvent(run_finished);
}

bool TerminationGuard::Requested() { return requested_event != 0 || requested_stop; }

void TerminationGuard::Request() { requested_stop = true; }

}  // namespace scan
