// ask_window HWND COUNT: asks a window COUNT times, 250 ms apart, whether it answers, as Windows'
// hung detection asks (WM_NULL through SendMessageTimeout, SMTO_ABORTIFHUNG, one second). The
// exit status is how many times it did not answer.

#include <windows.h>

#include <cstdlib>

int main(int argc, char* argv[]) {
  if (argc != 3) return 100;
  auto window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(argv[1], nullptr, 10)));
  const int count = std::atoi(argv[2]);
  int unanswered = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) ::Sleep(250);
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) == 0) {
      ++unanswered;
    }
  }
  return unanswered;
}
