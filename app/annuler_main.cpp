// morvane-annuler [JOURNAL]: takes off again the tags the run that wrote JOURNAL appended.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/terminal.h"
#include "scan/in_out_error.h"
#include "scan/io_status.h"
#include "scan/journal.h"
#include "scan/run_scan.h"
#include "scan/undo.h"

namespace {

// %s: where the journal is kept.
constexpr const char* kUsage =
    "Usage : morvane-annuler [-n] [JOURNAL]\n"
    "Retire les étiquettes ID3v1 que l'analyse qui a écrit JOURNAL a ajoutées (par défaut\n"
    "%s, le journal de la dernière analyse). Seul un fichier qui se termine encore\n"
    "exactement par l'étiquette ajoutée est raccourci ; tout autre fichier est laissé tel quel et\n"
    "signalé.\n"
    "\n"
    "  -n, --dry-run  dit ce qui serait fait, sans rien changer\n"
    "  --help         affiche cette aide\n"
    "  --version      affiche la version\n"
    "\n"
    "Statut de sortie : 0 toutes les étiquettes du journal sont retirées, 1 certaines sont\n"
    "restées, 2 le journal ne peut pas être lu (ou mauvais usage).\n";

// Why a file was left, as the report says it.
const char* Reason(scan::UndoOutcome outcome) {
  switch (outcome) {
    case scan::UndoOutcome::kChangedSince:
      return "modifié depuis l'analyse : des octets suivent l'étiquette";
    case scan::UndoOutcome::kNotRegular:
      return "un lien ou un fichier spécial se trouve à sa place";
    case scan::UndoOutcome::kBusy:
      return "occupé par un autre programme";
    case scan::UndoOutcome::kMissing:
      return "fichier introuvable";
    case scan::UndoOutcome::kAlreadyGone:
      return "ne se termine plus par l'étiquette ajoutée (déjà retirée, remplacée ou coupée)";
    case scan::UndoOutcome::kRemoved:
    case scan::UndoOutcome::kFailed:
      break;
  }
  return "";
}

// Whether the tag may still be in the file: only then was something left undone.
bool TagMayRemain(scan::UndoOutcome outcome) {
  return outcome == scan::UndoOutcome::kChangedSince || outcome == scan::UndoOutcome::kNotRegular ||
         outcome == scan::UndoOutcome::kBusy || outcome == scan::UndoOutcome::kFailed;
}

// "n/total" on a terminal, once the work has taken more than a moment.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), live_(app::IsTerminal(stderr)) {}
  void Show(size_t done) {
    if (!live_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - started_ < std::chrono::milliseconds(500) ||
        now - last_ < std::chrono::milliseconds(200)) {
      return;
    }
    last_ = now;
    shown_ = true;
    app::Print(stderr, "\r%zu / %zu lignes", done, total_);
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

std::string PathOf(const scan::JournalLine& line) {
  return std::string(line.folder) + std::string(line.name);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (auto problem = app::EncodingProblem()) {
    app::PrintErrorLine("morvane-annuler : " + *problem);
    return 2;
  }
  bool dry_run = false;
  std::string journal_path;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      app::Print(stdout, kUsage, app::DefaultJournalName());
      return 0;
    }
    if (arg == "--version") {
      app::Print(stdout, "morvane-annuler %s\n", MORVANE_VERSION);
      return 0;
    }
    if (arg == "-n" || arg == "--dry-run") {
      dry_run = true;
    } else if (arg.starts_with("-") || !journal_path.empty()) {
      app::Print(stderr, kUsage, app::DefaultJournalName());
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

  std::ifstream in(journal_path, std::ios::binary);
  if (!in) {
    int code = scan::IoCodeFromErrno(errno);
    app::Print(stderr, "morvane-annuler : le journal %s ne peut pas être lu : %s\n",
               journal_path.c_str(), scan::ErrorReportText(scan::IoErrorMessage(code)).c_str());
    return 2;
  }
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string_view> lines = scan::SplitJournalLines(text);
  // The header whole, its line end included, or this is no journal of ours.
  if (lines.empty() || lines.front() != scan::Journal::kHeader ||
      text.size() == scan::Journal::kHeader.size()) {
    app::Print(stderr, "morvane-annuler : %s n'est pas un journal de Morvane.\n",
               journal_path.c_str());
    return 2;
  }

  lines.erase(lines.begin());  // the header; an unfinished last line has no line end

  std::map<scan::UndoOutcome, int> counts;
  int unreadable = 0;
  Progress progress(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    progress.Show(i);
    std::optional<scan::JournalLine> line = scan::ParseJournalLine(lines[i]);
    if (!line) {
      progress.Clear();
      ++unreadable;
      app::Print(stdout, "ligne %zu illisible, passée : %.*s\n", i + 2,
                 static_cast<int>(lines[i].size()), lines[i].data());
      continue;
    }
    if (!line->error.empty()) continue;  // no tag of this run's there
    scan::UndoOutcome outcome = scan::UndoTag(*line, dry_run);
    ++counts[outcome];
    if (outcome == scan::UndoOutcome::kRemoved) {
      if (dry_run) app::Print(stdout, "%s : l'étiquette serait retirée\n", PathOf(*line).c_str());
      continue;
    }
    progress.Clear();
    if (outcome == scan::UndoOutcome::kFailed) {
      app::Print(stdout, "%s : laissé, %s\n", PathOf(*line).c_str(),
                 scan::ErrorReportText(scan::IoErrorMessage(scan::TakeIoStatus())).c_str());
    } else {
      app::Print(stdout, "%s : %s, %s\n", PathOf(*line).c_str(),
                 TagMayRemain(outcome) ? "laissé" : "rien à retirer", Reason(outcome));
    }
  }
  progress.Clear();

  int left = 0;
  for (const auto& [outcome, count] : counts) {
    if (TagMayRemain(outcome)) left += count;
  }
  app::Print(stdout, "%s : %d\n", dry_run ? "Étiquettes à retirer" : "Étiquettes retirées",
             counts[scan::UndoOutcome::kRemoved]);
  app::Print(stdout, "Étiquettes déjà absentes : %d\n", counts[scan::UndoOutcome::kAlreadyGone]);
  app::Print(stdout, "Fichiers introuvables : %d\n", counts[scan::UndoOutcome::kMissing]);
  app::Print(stdout, "Fichiers laissés avec leur étiquette : %d\n", left);
  app::Print(stdout, "Lignes illisibles : %d\n", unreadable);
  return left > 0 || unreadable > 0 ? 1 : 0;
}
