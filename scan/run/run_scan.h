#pragma once

#include <string>
#include <string_view>

#include "scan/run/ahead_policy.h"
#include "scan/run/run_state.h"
#include "scan/system/file_system.h"
#include "scan/texts/messages.h"

namespace scan {

class StatusDisplay;

/// What Label1 says while a run goes, and at its end while its tags are written out to the disk.
inline constexpr std::string_view kRunningText = TrNoop("Analyse en cours ..");
inline constexpr std::string_view kWritingOutText = TrNoop("\u00C9criture sur le disque ..");

/// Whether a run puts its record, its journal and its tags on the disk as it goes and at its end.
/// Only measuring turns it off.
enum class Durability { kSynced, kUnsynced };

/// One scan over the tree below the display's current directory: tags every untagged .mp3 and
/// writes the journal. An EInOutError from a checked step ends the run and leaves it, as does one
/// from writing out the journal at the end. A signal asking the program to end, or a stop asked
/// through TerminationGuard::Request, is answered once the file being tagged is done and the
/// journal written out: Label1 then says "Analyse interrompue", and RunInterrupted leaves the run.
/// The tags are appended in groups after the run's record names them on the disk (beside the
/// journal, RecordPathFor), and "Analyse terminée" is said once the journal and the tags are on
/// the disk: after a power cut, morvane-annuler finds every tag, and the next run mends an end
/// the cut left half written.
void RunScan(StatusDisplay& display, const std::string& journal_path = DefaultJournalPath(),
             WorkAhead work_ahead = WorkAhead::kWhenSlow,
             Durability durability = Durability::kSynced);

/// The same walk as RunScan's, by the same rules and in the same order, telling report what the
/// run would do with each MP3 file: files are opened for reading only, under a lock that lets
/// other readers in, no byte is written and no journal is kept (the last run's stays). The labels
/// show the counters the run would end with. An error that would end the run is told to report,
/// then ends the preview as an EInOutError.
void PreviewScan(StatusDisplay& display, PreviewReport& report,
                 WorkAhead work_ahead = WorkAhead::kWhenSlow);

}  // namespace scan
