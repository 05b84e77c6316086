// morvane-analyse DIR: the window's run over DIR, for a machine without a screen.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/terminal.h"
#include "scan/record/journal.h"
#include "scan/run/run_scan.h"
#include "scan/run/status_display.h"
#include "scan/run/walk.h"
#include "scan/system/in_out_error.h"
#include "scan/tags/id3v1_tag.h"
#include "scan/tags/tag_text.h"
#include "scan/texts/messages.h"

namespace {

// %1: where the journal is kept.
constexpr std::string_view kUsage = scan::TrNoop(
    "Usage : morvane-analyse [-n] DOSSIER\n"
    "Donne une étiquette ID3v1 à chaque fichier .mp3 sous DOSSIER qui n'en a pas, faite des noms\n"
    "sous lesquels il est rangé (DOSSIER/Artiste/Album/Titre.mp3), comme le bouton « Lancer » de\n"
    "Morvane, et tient le même journal, %1.\n"
    "\n"
    "  -n, --dry-run  aperçu : dit pour chaque fichier .mp3 ce que ferait l'analyse, sans rien\n"
    "                 écrire (ni fichier ni journal)\n"
    "  --help         affiche cette aide\n"
    "  --version      affiche la version\n"
    "\n"
    "Statut de sortie : 0 analyse terminée, 1 erreur (pour l'aperçu : l'analyse s'arrêterait sur\n"
    "une erreur), 2 mauvais usage.\n");

std::string Usage() { return scan::Fill(scan::Tr(kUsage), {app::DefaultJournalName()}); }

// The labels the run writes, shown as one status line: on a terminal a few times a second, for a
// log once at the end.
class TerminalDisplay : public scan::StatusDisplay {
 public:
  // Not live: a status line kept on one line would mix with other lines written meanwhile.
  TerminalDisplay(std::string directory, bool live)
      : directory_(std::move(directory)), live_(live && app::IsTerminal(stdout)) {}

  void SetText(scan::Control label, std::string_view text) override {
    labels_[static_cast<size_t>(label)] = std::string(text);
    // A slow disk at the end is told on a terminal only: a log reads the same however fast the
    // disk was. A failed end then says again what it said while it went: nothing new to print.
    if (label == scan::Control::kLabel1 &&
        (text == scan::Tr(scan::kWritingOutText) || text == scan::Tr(scan::kRunningText))) {
      if (live_ && text == scan::Tr(scan::kWritingOutText)) {
        ShowLastCounters();
        app::Print(stdout, "%s\n", Label(scan::Control::kLabel1).c_str());
        std::fflush(stdout);
      }
      return;
    }
    // Once the counters are out, Label1 changes only at the run's end, finished or interrupted:
    // said at once, for an interrupted run ends the program before RunScan returns.
    if (label == scan::Control::kLabel1 && !Label(scan::Control::kLabel2).empty()) {
      ShowLastCounters();
      app::Print(stdout, "%s\n", Label(scan::Control::kLabel1).c_str());
      std::fflush(stdout);
    }
  }
  void SetVisible(scan::Control, bool) override {}
  void RepaintNow() override {
    if (!live_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_shown_ < std::chrono::milliseconds(250)) return;
    last_shown_ = now;
    ShowStatus();
  }
  std::string CurrentDirectory() const override { return directory_; }
  void ShowWarning(std::string_view text) override {
    warned_ = true;
    app::Print(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }

  bool warned() const { return warned_; }

  /// The counters as they stand when the run ended, if it got as far as showing them.
  void ShowLastCounters() {
    if (Label(scan::Control::kLabel2).empty()) return;
    ShowStatus();
    if (live_) app::Print(stdout, "\n");
    std::fflush(stdout);
  }

 private:
  const std::string& Label(scan::Control c) const { return labels_[static_cast<size_t>(c)]; }

  void ShowStatus() {
    app::Print(stdout, "%s%s %s  %s %s  %s %s", live_ ? "\r" : "",
               Label(scan::Control::kLabel2).c_str(), Label(scan::Control::kLabel4).c_str(),
               Label(scan::Control::kLabel3).c_str(), Label(scan::Control::kLabel5).c_str(),
               Label(scan::Control::kLabel6).c_str(), Label(scan::Control::kLabel7).c_str());
    if (!live_) app::Print(stdout, "\n");
    std::fflush(stdout);
  }

  std::string directory_;
  bool live_;
  bool warned_ = false;
  std::string labels_[9];
  std::chrono::steady_clock::time_point last_shown_{};
};

// A preview's list: one line per MP3 file, as the run would journal it, the tag's texts as the
// tag would hold them.
class PreviewLines : public scan::PreviewReport {
 public:
  void File(std::string_view folder, std::string_view name, scan::Outcome outcome,
            const scan::Id3v1Tag& tag) override {
    if (outcome == scan::Outcome::kTagged) {
      const scan::Id3v1Texts texts = scan::ReadId3v1Texts(tag);
      Line(folder, name,
           scan::Fill(scan::Tr("serait étiqueté : titre « %1 », artiste « %2 », album « %3 »"),
                      {scan::FromTagText(texts.title), scan::FromTagText(texts.artist),
                       scan::FromTagText(texts.album)}));
    } else if (outcome == scan::Outcome::kAlreadyTagged) {
      // The journal's own words, which never change, said here in the reader's language.
      Line(folder, name, std::string(scan::Tr("deja id")));
    } else {
      Line(folder, name, std::string(scan::Tr("acces fichier")));
    }
  }
  void Failure(std::string_view folder, std::string_view name, int code) override {
    Line(folder, name,
         scan::Fill(scan::Tr("%1 L'analyse s'arrêterait ici."),
                    {scan::ErrorReportText(scan::IoErrorMessage(code))}));
  }

 private:
  static void Line(std::string_view folder, std::string_view name, const std::string& what) {
    app::Write(
        stdout,
        scan::Fill(scan::Tr("%1 : %2"), {std::string(folder) + std::string(name), what}) + "\n");
  }
};

// The directory as the window's list would give it: a full path, links resolved, no final "/".
std::string FullPath(const std::string& dir) {
  // One that cannot be resolved is passed on as given: entering it fails with its own code.
  std::string path = app::ResolvedPath(dir).value_or(dir);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (auto problem = app::EncodingProblem()) {
    app::PrintErrorLine(scan::Fill(scan::Tr("%1 : %2"), {"morvane-analyse", *problem}));
    return 2;
  }
  bool dry_run = false;
  std::string_view dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (argc == 2 && arg == "--help") {
      app::Write(stdout, Usage());
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      app::Print(stdout, "morvane-analyse %s\n", MORVANE_VERSION);
      return 0;
    }
    if (arg == "-n" || arg == "--dry-run") {
      dry_run = true;
    } else if (!dir.empty() || arg.empty() || (arg.starts_with("-") && arg != "-")) {
      dir = {};
      break;
    } else {
      dir = arg;
    }
  }
  if (dir.empty()) {
    app::Write(stderr, Usage());
    return 2;
  }
  // Past a file size limit, a write must fail like a full disk rather than kill the program in
  // the middle of a tag.
  app::KeepRunningPastFileSizeLimit();

  TerminalDisplay display(FullPath(std::string(dir)), !dry_run);
  try {
    if (dry_run) {
      PreviewLines lines;
      scan::PreviewScan(display, lines);
    } else {
      const std::string journal = scan::DefaultJournalPath();
      if (journal.empty()) {
        app::Write(stderr, app::NoHomeText("morvane-analyse"));
        return 1;
      }
      scan::RunScan(display, journal);
    }
  } catch (const scan::EInOutError& e) {
    display.ShowLastCounters();
    if (!dry_run) app::Print(stderr, "%s\n", scan::ErrorReportText(e.what()).c_str());
    return 1;
  } catch (const scan::RunInterrupted&) {
    // Caught so that the run unwinds: its end hands the signal on, and the program ends as the
    // signal would have it. Uncaught, it would abort without unwinding.
    return 1;
  }
  if (display.warned()) return 1;  // the start directory could not be entered: nothing was done
  return 0;
}
