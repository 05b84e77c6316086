#include "scan/run/run_scan.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "scan/run/run_state.h"
#include "scan/run/status_display.h"
#include "scan/run/walk.h"
#include "scan/system/in_out_error.h"
#include "scan/system/io_status.h"
#include "scan/system/termination_guard.h"
#include "scan/texts/messages.h"

namespace scan {
namespace {

// The start directory entered and the labels set up; false, with the warning shown, when it
// cannot be entered.
bool Start(StatusDisplay& display, std::string& start) {
  start = StartPath(display);
  SetCurrentDir(start);
  if (int code = TakeIoStatus(); code != 0) {
    display.ShowWarning(Fill(Tr("Erreur lors de l'acces au lecteur \n\rerreur n\u00B0:%1"),
                             {std::to_string(code)}));
    return false;
  }
  return true;
}

void ShowLabels(StatusDisplay& display, const std::string& start, std::string_view title,
                std::string_view changed) {
  display.SetVisible(Control::kDriveComboBox1, false);
  display.SetVisible(Control::kButton1, false);
  display.SetText(Control::kLabel1, title);
  display.SetText(Control::kLabel2, Tr("nb repertoire :"));
  display.SetText(Control::kLabel3, Tr("nb fichier    :"));
  display.SetText(Control::kLabel4, start);
  display.SetText(Control::kLabel5, "");
  display.SetText(Control::kLabel6, changed);
  display.SetText(Control::kLabel7, "0");
  for (Control label : {Control::kLabel1, Control::kLabel2, Control::kLabel3, Control::kLabel4,
                        Control::kLabel5, Control::kLabel6, Control::kLabel7}) {
    display.SetVisible(label, true);
  }
}

// The entries of the record at path that may still need mending, by folder and name, and the start
// of this run's record: its header, and those entries carried over so that a cut during this run
// does not lose them.
std::string CarryOver(const std::string& path, RunState& state) {
  std::string record = RecordHeader();
  std::vector<RecordedTag> earlier;
  if (!ReadTagsToMend(path, earlier)) return record;
  for (RecordedTag& tag : earlier) {
    AppendRecordEntry(record, RecordEntry::Kind::kInherited, tag.folder, tag.name, tag.size,
                      tag.tag, tag.proof);
    std::string key = tag.folder + tag.name;
    if (tag.proof.id != FileId{}) state.MendsById.emplace(tag.proof.id, key);
    state.Mends[key].push_back(std::move(tag));
  }
  return record;
}

// Whatever the run got to: the journal written out, the record finished.
void EndFailedRun(RunState& state) {
  if (state.Journal.holding()) state.Journal.Drop();
  state.Journal.Close();
  TakeIoStatus();
  state.Tags.Finish(TagBatch::End::kFailed);
  TakeIoStatus();
}

// The run under way, for a program that ends without coming back to it: Qt ends the program from
// inside its event pump when the display is lost, and Windows ends it once the session's end has
// been answered. Each thread's own: the end comes from inside the pump of the run's thread.
thread_local RunState* live_run = nullptr;
// The end's writing out under way on a thread beside the run's: a program ending meanwhile waits
// for it, so that what it puts on the disk is whole.
thread_local std::thread* writing_out = nullptr;

// At the program's end, what the run got to: the tags decided on go in, as when it is asked to
// end, and the journal stops at its last whole line (the file in hand was not decided).
void EndLiveRun() {
  if (std::thread* thread = std::exchange(writing_out, nullptr); thread && thread->joinable()) {
    thread->join();
  }
  RunState* state = std::exchange(live_run, nullptr);
  if (state == nullptr) return;
  TagBatch::End end = TagBatch::End::kFinished;
  try {
    state->Tags.Commit(state->Journal);
  } catch (const EInOutError&) {
    // The journal ends where the run would have stopped.
    end = TagBatch::End::kFailed;
  }
  TakeIoStatus();
  if (state->Journal.holding()) state->Journal.Drop();
  state->Journal.CloseAtLastLine();
  TakeIoStatus();
  state->Tags.Finish(end);
  TakeIoStatus();
}

class LiveRun {
 public:
  explicit LiveRun(RunState& state) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(EndLiveRun); });
    live_run = &state;
  }
  ~LiveRun() { End(); }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;
  // The run writes itself out from here on.
  void End() { live_run = nullptr; }
};

// Puts the journal and the tags on the disk and says so in the record: the I/O code of the first
// failure, 0 for none. A journal that stops short cannot tell what the run did: that is a failed
// run, and its record is not said settled.
int WriteOut(RunState& state, bool durable) {
  if (durable) state.Journal.Sync();
  state.Journal.Close();
  if (int code = TakeIoStatus(); code != 0) return code;
  state.Tags.Finish();
  return TakeIoStatus();
}

// A wait for the disk this long is shown: a USB stick, or a disk with much else to write back.
constexpr auto kShownWriteOut = std::chrono::milliseconds(200);
// How often the display is given the chance to answer its desktop meanwhile, as the walk gives it
// after every entry.
constexpr auto kRepaintWhileWritingOut = std::chrono::milliseconds(20);

// WriteOut on a thread of its own, the display repainted meanwhile: the window keeps answering the
// desktop while the disk catches up, and a close asked then waits for the end, as during the walk.
void WriteOutBeside(RunState& state, StatusDisplay& display, bool durable) {
  std::packaged_task<int()> task([&state, durable] { return WriteOut(state, durable); });
  std::future<int> done = task.get_future();
  std::thread thread;
  try {
    thread = std::thread(std::move(task));
  } catch (const std::system_error&) {
    // No thread to be had: the display waits with the disk.
    if (int code = WriteOut(state, durable); code != 0) throw EInOutError(code);
    return;
  }
  // Whatever the display does meanwhile, the run's state outlives the writing out.
  struct Joined {
    std::thread& thread;
    ~Joined() {
      writing_out = nullptr;
      if (thread.joinable()) thread.join();
    }
  } joined{thread};
  writing_out = &thread;
  const auto start = std::chrono::steady_clock::now();
  bool shown = false;
  while (done.wait_for(kRepaintWhileWritingOut) != std::future_status::ready) {
    if (!shown && std::chrono::steady_clock::now() - start >= kShownWriteOut) {
      shown = true;
      display.SetText(Control::kLabel1, Tr(kWritingOutText));
    }
    display.WaitingForDisk();
  }
  if (int code = done.get(); code != 0) {
    // A failed run says what it said while it went.
    if (shown) display.SetText(Control::kLabel1, Tr(kRunningText));
    throw EInOutError(code);
  }
}

}  // namespace

void RunScan(StatusDisplay& display, const std::string& journal_path, WorkAhead work_ahead,
             Durability durability) {
  std::string start;
  if (!Start(display, start)) return;

  RunState state;
  state.work_ahead = work_ahead;
  state.Journal.Take(journal_path);
  // A journal that cannot be created is reported at once, before anything is touched, rather
  // than ending as a run that looked at nothing and says it is done.
  CheckIo();
  // The journal is held: the record beside it is this run's. It replaces the earlier run's, with
  // what that run's cut may have left to mend carried over, before the journal is emptied: the
  // undo goes by the record, which then never belongs to an older run than the journal.
  const bool durable = durability == Durability::kSynced;
  const std::string record_path = RecordPathFor(journal_path);
  state.Tags.Start(record_path, CarryOver(record_path, state), durable);
  CheckIo();
  state.Journal.Empty();
  CheckIo();
  // Until this reaches the record, the journal may still be the earlier run's: its undo then
  // goes by the journal's lines.
  state.Tags.Note(RecordEntry::Kind::kJournalStarted);
  state.Journal.WriteHeader();

  ShowLabels(display, start, Tr(kRunningText), Tr("modifier"));
  TerminationGuard termination;
  LiveRun live(state);
  try {
    try {
      StartWalk(state, display, start);
    } catch (...) {
      // The tags decided on before whatever ended the walk are written first, as they would
      // have been at once; a failure among them is met earlier in the walk and passes on instead.
      CommitTags(state, display);
      throw;
    }
    CommitTags(state, display);
  } catch (const RunInterrupted& interrupted) {
    live.End();
    // Said before the guard hands the signal on: the program may end as soon as it does.
    EndFailedRun(state);
    display.SetText(Control::kLabel1, interrupted.what());
    display.RepaintNow();
    throw;
  } catch (...) {
    live.End();
    // The journal keeps every line written before the failure.
    EndFailedRun(state);
    throw;
  }
  live.End();
  // Done is said once the journal and the tags are on the disk.
  WriteOutBeside(state, display, durable);
  display.SetText(Control::kLabel1, Tr("Analyse termin\u00E9e"));
}

void PreviewScan(StatusDisplay& display, PreviewReport& report, WorkAhead work_ahead) {
  std::string start;
  if (!Start(display, start)) return;

  RunState state;
  state.work_ahead = work_ahead;
  state.preview = &report;
  ShowLabels(display, start, Tr("Aper\u00E7u en cours .."), Tr("a modifier"));
  // Nothing to finish on a signal: the program's own handling ends the preview at once.
  StartWalk(state, display, start);
  display.SetText(Control::kLabel1,
                  Tr("Aper\u00E7u termin\u00E9 : rien n'a \u00E9t\u00E9 \u00E9crit"));
}

}  // namespace scan
