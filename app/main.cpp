#include <csignal>
#include <string>
#include <vector>

#include "app/terminal.h"
#include "ui/application.h"
#include "ui/liste_fiche.h"
#include "ui/start_folder.h"

int main(int argc, char* argv[]) {
  const ui::WindowCommand command =
      ui::ReadWindowCommand(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (command.action) {
    case ui::WindowCommand::Action::kHelp:
      app::Write(stdout, ui::WindowUsage(app::DefaultJournalName()));
      return 0;
    case ui::WindowCommand::Action::kVersion:
      app::Print(stdout, "morvane %s\n", MORVANE_VERSION);
      return 0;
    case ui::WindowCommand::Action::kMisuse:
      app::Write(stderr, ui::WindowUsage(app::DefaultJournalName()));
      return 2;
    case ui::WindowCommand::Action::kStart:
      break;
  }
  // Past a file size limit, a write must fail like a full disk rather than kill the program in
  // the middle of a tag.
  std::signal(SIGXFSZ, SIG_IGN);
  ui::Application application(argv[0]);
  if (!command.folder.empty()) ui::OpenStartFolder(command.folder);
  TForm1 form;
  Form1 = &form;
  form.show();
  return application.exec();
}
