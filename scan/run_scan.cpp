#include "scan/run_scan.h"

#include "scan/in_out_error.h"
#include "scan/io_status.h"
#include "scan/status_display.h"
#include "scan/walk.h"

namespace scan {

void RunScan(StatusDisplay& display, const std::string& journal_path, WorkAhead work_ahead) {
  std::string start = StartPath(display);
  SetCurrentDir(start);
  if (int code = TakeIoStatus(); code != 0) {
    display.ShowWarning("Erreur lors de l'acces au lecteur \n\rerreur n\u00B0:" +
                        std::to_string(code));
    return;
  }

  RunState state;
  state.work_ahead = work_ahead;
  state.Journal.Create(journal_path);
  // A journal that cannot be created is reported at once, before anything is touched, rather
  // than ending as a run that looked at nothing and says it is done.
  if (int code = TakeIoStatus(); code != 0) throw EInOutError(code);
  state.Journal.WriteHeader();

  display.SetVisible(Control::kDriveComboBox1, false);
  display.SetVisible(Control::kButton1, false);
  display.SetText(Control::kLabel1, "Analyse en cours ..");
  display.SetText(Control::kLabel2, "nb repertoire :");
  display.SetText(Control::kLabel3, "nb fichier    :");
  display.SetText(Control::kLabel4, start);
  display.SetText(Control::kLabel5, "");
  display.SetText(Control::kLabel6, "modifier");
  display.SetText(Control::kLabel7, "0");
  for (Control label : {Control::kLabel1, Control::kLabel2, Control::kLabel3, Control::kLabel4,
                        Control::kLabel5, Control::kLabel6, Control::kLabel7}) {
    display.SetVisible(label, true);
  }

  TerminationGuard termination;
  try {
    StartWalk(state, display);
  } catch (const RunInterrupted& interrupted) {
    // Said before the guard hands the signal on: the program may end as soon as it does.
    state.Journal.Close();
    TakeIoStatus();
    display.SetText(Control::kLabel1, interrupted.what());
    display.RepaintNow();
    throw;
  } catch (...) {
    // The journal keeps every line written before the failure.
    state.Journal.Close();
    TakeIoStatus();
    throw;
  }
  // A journal that stops short cannot tell what the run did: that is a failed run.
  state.Journal.Close();
  CheckIo();
  display.SetText(Control::kLabel1, "Analyse termin\u00E9e");
}

}  // namespace scan
