#include <windows.h>

#include <cstdio>
#include <string>

#include "app/code_page.h"
#include "app/terminal.h"
#include "ui/application_win32.h"
#include "ui/liste_fiche_win32.h"
#include "ui/start_folder.h"

namespace {

// A window program started from Explorer or a prompt has no standard output; there its help and
// version go in a message box instead. Redirected, they are written as the commands write them.
void Tell(std::FILE* stream, const std::string& text, unsigned icon) {
  HANDLE out = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || ::GetFileType(out) == FILE_TYPE_UNKNOWN) {
    ::MessageBoxW(nullptr, ui::Wide(text).c_str(), L"Morvane", MB_OK | icon | MB_SETFOREGROUND);
    return;
  }
  app::Write(stream, text);
  std::fflush(stream);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  if (auto problem = app::CodePageProblem(::GetACP())) {
    // The wide function: the ...A ones would read the French text in the wrong code page.
    ::MessageBoxW(nullptr, ui::Wide(*problem).c_str(), L"Morvane",
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return 2;
  }
  const ui::WindowCommand command =
      ui::ReadWindowCommand(ui::CommandLineArguments(::GetCommandLineW()));
  switch (command.action) {
    case ui::WindowCommand::Action::kHelp:
      Tell(stdout, ui::WindowUsage(app::DefaultJournalName()), MB_ICONINFORMATION);
      return 0;
    case ui::WindowCommand::Action::kVersion:
      Tell(stdout, std::string("morvane ") + MORVANE_VERSION + "\n", MB_ICONINFORMATION);
      return 0;
    case ui::WindowCommand::Action::kMisuse:
      Tell(stderr, ui::WindowUsage(app::DefaultJournalName()), MB_ICONERROR);
      return 2;
    case ui::WindowCommand::Action::kStart:
      break;
  }
  if (!command.folder.empty()) ui::OpenStartFolder(command.folder);
  TForm1 form;
  Form1 = &form;
  form.Show(show);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab, the arrows and Enter between the controls, as in a dialog.
    if (::IsDialogMessageW(form.handle(), &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  Form1 = nullptr;
  return 0;
}
