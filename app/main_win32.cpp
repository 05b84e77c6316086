#include <windows.h>

#include "ui/liste_fiche_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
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
