#include <windows.h>

#include "app/code_page.h"
#include "ui/application_win32.h"
#include "ui/liste_fiche_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  if (auto problem = app::CodePageProblem(::GetACP())) {
    // The wide function: the ...A ones would read the French text in the wrong code page.
    ::MessageBoxW(nullptr, ui::Wide(*problem).c_str(), L"Morvane",
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return 2;
  }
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
