// morvane-annuler [JOURNAL]: takes off again the tags the run that wrote JOURNAL appended.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/terminal.h"
#include "scan/record/journal.h"
#include "scan/record/run_record.h"
#include "scan/record/undo.h"
#include "scan/run/run_scan.h"
#include "scan/system/in_out_error.h"
#include "scan/system/io_status.h"
#include "scan/texts/messages.h"

namespace {

// %1: where the journal is kept.
constexpr std::string_view kUsage = scan::TrNoop(
    "Usage : morvane-annuler [-n] [JOURNAL]\n"
    "Retire les étiquettes ID3v1 que l'analyse qui a écrit JOURNAL a ajoutées (par défaut\n"
    "%1, le journal de la dernière analyse). Seul un fichier qui se termine encore\n"
    "exactement par l'étiquette ajoutée est raccourci ; tout autre fichier est laissé tel quel et\n"
    "signalé.\n"
    "\n"
    "  -n, --dry-run  dit ce qui serait fait, sans rien changer\n"
    "  --help         affiche cette aide\n"
    "  --version      affiche la version\n"
    "\n"
    "Statut de sortie : 0 toutes les étiquettes du journal sont retirées, 1 certaines sont\n"
    "restées, 2 le journal ne peut pas être lu (ou mauvais usage).\n");

std::string Usage() { return scan::Fill(scan::Tr(kUsage), {app::DefaultJournalName()}); }

// A line of the report, its values placed where the language puts them.
void Say(std::FILE* stream, std::string_view text, std::initializer_list<std::string_view> values) {
  app::Write(stream, scan::Fill(text, values));
}

// Why a file was left, as the report says it.
std::string_view Reason(scan::UndoOutcome outcome) {
  switch (outcome) {
    case scan::UndoOutcome::kChangedSince:
      return scan::Tr("modifié depuis l'analyse : des octets suivent l'étiquette");
    case scan::UndoOutcome::kReplaced:
      return scan::Tr("remplacé depuis l'analyse par un autre fichier du même nom");
    case scan::UndoOutcome::kNotRegular:
      return scan::Tr("un lien ou un fichier spécial se trouve à sa place");
    case scan::UndoOutcome::kBusy:
      return scan::Tr("occupé par un autre programme");
    case scan::UndoOutcome::kMissing:
      return scan::Tr("fichier introuvable");
    case scan::UndoOutcome::kAlreadyGone:
      return scan::Tr(
          "ne se termine plus par l'étiquette ajoutée (déjà retirée, remplacée ou coupée)");
    case scan::UndoOutcome::kRemoved:
    case scan::UndoOutcome::kFailed:
      break;
  }
  return "";
}

// Whether the tag may still be in the file: only then was something left undone.
bool TagMayRemain(scan::UndoOutcome outcome) {
  return outcome == scan::UndoOutcome::kChangedSince || outcome == scan::UndoOutcome::kReplaced ||
         outcome == scan::UndoOutcome::kNotRegular || outcome == scan::UndoOutcome::kBusy ||
         outcome == scan::UndoOutcome::kFailed;
}

// "n/total" on a terminal, once the work has taken more than a moment.
class ProgressLine {
 public:
  explicit ProgressLine(size_t total) : total_(total), live_(app::IsTerminal(stderr)) {}
  void Show(size_t done) {
    if (!live_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - started_ < std::chrono::milliseconds(500) ||
        now - last_ < std::chrono::milliseconds(200)) {
      return;
    }
    last_ = now;
    shown_ = true;
    std::string line = "\r";
    line += scan::Fill(scan::Tr("%1 / %2 lignes"), {std::to_string(done), std::to_string(total_)});
    app::Write(stderr, line);
  }
  void Clear() {
    if (shown_) app::Print(stderr, "\r%*s\r", 40, "");
  }

 private:
  size_t total_;
  bool live_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

// Prints what the undo did, file by file, as it goes.
class Report : public scan::UndoReport {
 public:
  Report(bool dry_run, size_t total) : dry_run_(dry_run), progress_(total) {}

  void Unreadable(size_t number, std::string_view line) override {
    progress_.Clear();
    ++unreadable;
    Say(stdout, scan::Tr("ligne %1 illisible, passée : %2\n"), {std::to_string(number), line});
  }
  void Done(const std::string& path, scan::UndoOutcome outcome, bool named) override {
    ++counts[outcome];
    if (outcome == scan::UndoOutcome::kRemoved) {
      if (dry_run_) Say(stdout, scan::Tr("%1 : l'étiquette serait retirée\n"), {path});
      if (!named && !dry_run_) Say(stdout, scan::Tr("%1 : étiquette retirée\n"), {path});
      return;
    }
    progress_.Clear();
    if (outcome == scan::UndoOutcome::kFailed) {
      Say(stdout, scan::Tr("%1 : laissé, %2\n"),
          {path, scan::ErrorReportText(scan::IoErrorMessage(scan::TakeIoStatus()))});
    } else if (TagMayRemain(outcome)) {
      Say(stdout, scan::Tr("%1 : laissé, %2\n"), {path, Reason(outcome)});
    } else {
      Say(stdout, scan::Tr("%1 : rien à retirer, %2\n"), {path, Reason(outcome)});
    }
  }
  void Progress(size_t done, size_t) override { progress_.Show(done); }
  void Clear() { progress_.Clear(); }

  std::map<scan::UndoOutcome, int> counts;
  int unreadable = 0;

 private:
  bool dry_run_;
  ProgressLine progress_;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (auto problem = app::EncodingProblem()) {
    app::PrintErrorLine(scan::Fill(scan::Tr("%1 : %2"), {"morvane-annuler", *problem}));
    return 2;
  }
  bool dry_run = false;
  std::string journal_path;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      app::Write(stdout, Usage());
      return 0;
    }
    if (arg == "--version") {
      app::Print(stdout, "morvane-annuler %s\n", MORVANE_VERSION);
      return 0;
    }
    if (arg == "-n" || arg == "--dry-run") {
      dry_run = true;
    } else if (arg.starts_with("-") || !journal_path.empty()) {
      app::Write(stderr, Usage());
      return 2;
    } else {
      journal_path = arg;
    }
  }
  if (journal_path.empty()) {
    journal_path = scan::DefaultJournalPath();
    if (journal_path.empty()) {
      app::Write(stderr, app::NoHomeText("morvane-annuler"));
      return 2;
    }
  }

  // The run's record beside the journal names every tag the run appended, at the size it went
  // after, even those whose journal lines a power cut lost.
  std::vector<scan::RecordedTag> recorded;
  bool has_record = false;
  // Whether the record names the journal's tags: not when its run failed before it emptied the
  // journal of the run before.
  bool record_names_lines = false;
  // Read a piece at a time: a whole collection's record is not held twice.
  scan::RecordedTagList tags;
  scan::RecordDecoder decoder([&](scan::RecordEntry&& entry) { tags.Add(entry); });
  if (scan::ReadFileInPieces(scan::RecordPathFor(journal_path),
                             [&](std::string_view piece) { return decoder.Feed(piece); })) {
    has_record = decoder.is_record();
    record_names_lines = has_record && tags.owns_journal();
    recorded = tags.Take();
  }

  std::ifstream in(journal_path, std::ios::binary);
  const int open_error = in ? 0 : errno;
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string_view> lines = scan::SplitJournalLines(text);
  // The header whole, its line end included, or this is no journal of ours. A journal a power
  // cut left empty or cut short still has its run's record.
  const bool journal_read = !lines.empty() && lines.front() == scan::Journal::kHeader &&
                            text.size() != scan::Journal::kHeader.size();
  if (!journal_read && !has_record) {
    if (open_error != 0) {
      Say(stderr, scan::Tr("morvane-annuler : le journal %1 ne peut pas être lu : %2\n"),
          {journal_path,
           scan::ErrorReportText(scan::IoErrorMessage(scan::IoCodeFromErrno(open_error)))});
    } else {
      Say(stderr, scan::Tr("morvane-annuler : %1 n'est pas un journal de Morvane.\n"),
          {journal_path});
    }
    return 2;
  }
  if (journal_read) {
    lines.erase(lines.begin());  // the header; an unfinished last line has no line end
  } else {
    lines.clear();
    Say(stdout,
        scan::Tr("Journal %1 incomplet : les étiquettes sont prises dans l'enregistrement de "
                 "l'analyse.\n"),
        {journal_path});
  }

  Report report(dry_run, lines.size() + recorded.size());
  scan::UndoRun(lines, record_names_lines, recorded, dry_run, report);
  report.Clear();
  if (int code = scan::TakeIoStatus(); code != 0) {
    // What was cut may not be on the disk: the undo is not known to be done.
    app::Write(stderr,
               scan::Fill(scan::Tr("%1 : %2"),
                          {"morvane-annuler", scan::ErrorReportText(scan::IoErrorMessage(code))}) +
                   "\n");
    return 1;
  }
  std::map<scan::UndoOutcome, int>& counts = report.counts;
  const int unreadable = report.unreadable;

  int left = 0;
  for (const auto& [outcome, count] : counts) {
    if (TagMayRemain(outcome)) left += count;
  }
  const auto count = [](int n) { return std::to_string(n); };
  Say(stdout,
      dry_run ? scan::Tr("Étiquettes à retirer : %1\n") : scan::Tr("Étiquettes retirées : %1\n"),
      {count(counts[scan::UndoOutcome::kRemoved])});
  Say(stdout, scan::Tr("Étiquettes déjà absentes : %1\n"),
      {count(counts[scan::UndoOutcome::kAlreadyGone])});
  Say(stdout, scan::Tr("Fichiers introuvables : %1\n"),
      {count(counts[scan::UndoOutcome::kMissing])});
  Say(stdout, scan::Tr("Fichiers laissés avec leur étiquette : %1\n"), {count(left)});
  Say(stdout, scan::Tr("Lignes illisibles : %1\n"), {count(unreadable)});
  return left > 0 || unreadable > 0 ? 1 : 0;
}
