// The Win32 program as a whole under Wine: started, its window shown, closed; its title.

#include "ui/application_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/windows/form_driver_win32.h"

namespace scan_test {
namespace {

struct FoundWindow {
  DWORD process;
  HWND window = nullptr;
};

BOOL CALLBACK FindForm(HWND window, LPARAM found) {
  auto* wanted = reinterpret_cast<FoundWindow*>(found);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process != wanted->process || ClassOf(window) != "TForm1") return TRUE;
  wanted->window = window;
  return FALSE;
}

TEST(ApplicationWin32Test, ShowsItsWindowAndEndsWhenItIsClosed) {
  TempTree tree;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Built by appending: GCC 12 warns wrongly (-Wrestrict) on a literal + string at -O2.
  std::string command(1, '"');
  command.append(WindowsPath(MORVANE_EXE)).push_back('"');
  ASSERT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               tree.path().c_str(), &startup, &process));
  ASSERT_EQ(::WaitForInputIdle(process.hProcess, INFINITE), 0u);
  FoundWindow found{process.dwProcessId};
  ::EnumWindows(&FindForm, reinterpret_cast<LPARAM>(&found));
  ASSERT_NE(found.window, nullptr);
  EXPECT_EQ(Text(found.window), "Morvane");
  EXPECT_TRUE(Shown(found.window));
  std::vector<std::string> shown;
  for (HWND child = ::GetWindow(found.window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (Shown(child)) shown.push_back(ClassOf(child));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"ComboBox", "Button", "ListBox"}));

  ::PostMessageW(found.window, WM_CLOSE, 0, 0);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  EXPECT_EQ(status, 0u);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

TEST(ApplicationWin32Test, TitleIsTheFileNameBeforeItsFirstDotAfterItsFirstCharacterInLowerCase) {
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {
      {"C:\\Programmes\\morvane.exe", "morvane"},
      {"C:\\Programmes\\MORVANE.EXE", "Morvane"},
      {"Z:\\usr\\bin\\Morvane.Tool.exe", "Morvane"},
      {"\u00C9T\u00C9.exe", "\u00C9t\u00E9"},
      {"morvane", "morvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ui::ApplicationTitle(c.path), c.title);
  }
}

}  // namespace
}  // namespace scan_test
