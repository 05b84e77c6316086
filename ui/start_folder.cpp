/*
 * Turns the window program's arguments into a command, and enters the folder such a command names.
 * ReadWindowCommand only sorts the arguments and touches no directory; whether the folder can be
 * entered shows in EnterStartFolder, which reports that failure as text.
 */
#include "ui/start_folder.h"

#include "scan/system/in_out_error.h"
#include "scan/texts/messages.h"
#include "ui/platform.h"

namespace ui {

// The text is looked up with %1 still in it and filled afterwards, so the lookup does not depend
// on the journal's name.
std::string WindowUsage(std::string_view journal_name) {
  // %1: where the journal is kept.
  return scan::Fill(
      scan::Tr("Usage : morvane [DOSSIER]\n"
               "Ouvre la fenêtre de Morvane sur DOSSIER, comme si Morvane y avait été démarré "
               "(sans\n"
               "DOSSIER, sur le dossier courant) ; rien n'est analysé avant « Lancer ». Chaque "
               "analyse\n"
               "tient le journal %1.\n"
               "\n"
               "  --help     affiche cette aide\n"
               "  --version  affiche la version\n"
               "\n"
               "Statut de sortie : 0 fenêtre fermée, 2 mauvais usage.\n"),
      {journal_name});
}

WindowCommand ReadWindowCommand(const std::vector<std::string>& arguments) {
  // An option counts only as the sole argument: "--help x" passes both tests and ends as misuse.
  if (arguments.size() == 1 && arguments[0] == "--help") return {WindowCommand::Action::kHelp, {}};
  if (arguments.size() == 1 && arguments[0] == "--version") {
    return {WindowCommand::Action::kVersion, {}};
  }
  if (arguments.empty()) return {};
  const std::string& folder = arguments[0];
  // "-" alone is a folder's name; any other leading "-" an option this program does not have.
  if (arguments.size() > 1 || folder.empty() || (folder.starts_with('-') && folder != "-")) {
    return {WindowCommand::Action::kMisuse, {}};
  }
  return {WindowCommand::Action::kStart, folder};
}

// Changes the directory of the whole process; nullopt means it worked, and only scan::EInOutError
// becomes a message.
std::optional<std::string> EnterStartFolder(const std::string& folder) {
  try {
    ChangeDirectory(folder);
  } catch (const scan::EInOutError& e) {
    return scan::Fill(scan::Tr("Impossible d'ouvrir le dossier « %1 » : %2\n"
                               "Morvane s'ouvre sur le dossier où il a été démarré."),
                      {folder, scan::ErrorReportText(e.what())});
  }
  return std::nullopt;
}

}  // namespace ui
