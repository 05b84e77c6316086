// The installer as a user's machine runs it: a silent install into the test's fresh Wine prefix,
// Explorer's entries on folders and the window they start, a run of the installed command, then
// the silent uninstall that the list of installed programs offers, which must take away all it
// put there and leave the user's journal.

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_win32.h"
#include "tests/support/temp_tree.h"

namespace scan_test {
namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morvane";

// Explorer's entries: on a folder, and on the background of an open folder, each with the code
// Explorer replaces with that folder.
struct ExplorerVerb {
  const wchar_t* key;
  const char* folder_code;
};
constexpr ExplorerVerb kExplorerVerbs[] = {
    {L"Software\\Classes\\Directory\\shell\\Morvane", "%1"},
    {L"Software\\Classes\\Directory\\Background\\shell\\Morvane", "%V"},
};

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size())));
  return wide;
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string folder;
  if (::SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) folder = Utf8(path);
  ::CoTaskMemFree(path);
  return folder;
}

// name: nullptr for the key's default value.
std::optional<std::string> RegistryText(const std::wstring& key, const wchar_t* name) {
  wchar_t text[1024] = {};
  DWORD size = sizeof text;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return Utf8(text);
}

std::optional<std::string> UninstallText(const wchar_t* name) {
  return RegistryText(kUninstallKey, name);
}

std::optional<DWORD> UninstallNumber(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool KeyIsThere(const wchar_t* name) {
  HKEY key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

bool Exists(const std::string& path) {
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What a shortcut starts, as the shell reads it.
std::string ShortcutTarget(const std::string& link) {
  std::string target;
  IShellLinkW* shell_link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell_link)))) {
    return target;
  }
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(file->Load(Wide(link).c_str(), STGM_READ)) &&
        SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, 0))) {
      target = Utf8(path);
    }
    file->Release();
  }
  shell_link->Release();
  return target;
}

// Runs a command line as the list of installed programs would, to the end of that process.
std::optional<DWORD> RunCommandLine(std::string command) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return std::nullopt;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr))); }
  void TearDown() override { ::CoUninitialize(); }
};

TEST_F(InstallerTest, InstallsSilentlyRunsAndUninstallsAllButTheJournal) {
  const std::string folder = KnownFolder(FOLDERID_LocalAppData) + "\\Programs\\Morvane";
  const std::string shortcut = KnownFolder(FOLDERID_Programs) + "\\Morvane.lnk";
  ASSERT_FALSE(Exists(folder));

  ASSERT_EQ(RunCommandLine(Quoted(WindowsPath(MORVANE_SETUP)) + " /S"), 0u);

  // The programs, as the build made them, and the uninstaller.
  struct Installed {
    const char* name;
    const char* built;
  } programs[] = {{"morvane.exe", MORVANE_EXE},
                  {"morvane-analyse.exe", MORVANE_ANALYSE},
                  {"morvane-annuler.exe", MORVANE_ANNULER}};
  uint64_t total = 0;
  for (const Installed& program : programs) {
    SCOPED_TRACE(program.name);
    const std::string installed = ReadFile(folder + "\\" + program.name);
    EXPECT_TRUE(installed == ReadFile(WindowsPath(program.built)));
    total += installed.size();
  }
  const std::string uninstaller = folder + "\\desinstaller.exe";
  total += ReadFile(uninstaller).size();
  EXPECT_EQ(ShortcutTarget(shortcut), folder + "\\morvane.exe");

  // The entry in the list of installed programs.
  EXPECT_EQ(UninstallText(L"DisplayName"), "Morvane");
  EXPECT_EQ(UninstallText(L"DisplayVersion"), MORVANE_VERSION);
  EXPECT_EQ(UninstallText(L"Publisher"), "The Morvane developers");
  EXPECT_EQ(UninstallText(L"DisplayIcon"), folder + "\\morvane.exe,0");
  EXPECT_EQ(UninstallText(L"InstallLocation"), folder);
  EXPECT_EQ(UninstallText(L"UninstallString"), Quoted(uninstaller));
  EXPECT_EQ(UninstallText(L"QuietUninstallString"), Quoted(uninstaller) + " /S");
  const std::optional<DWORD> size_kib = UninstallNumber(L"EstimatedSize");
  ASSERT_TRUE(size_kib.has_value());
  EXPECT_NEAR(*size_kib, total / 1024.0, 1.0);

  // Explorer's entries, and the window each starts on a folder as Explorer starts it: the
  // command with the folder in place of its code.
  TempTree tree;
  tree.MakeDir("Ma musique/Artiste");
  const std::string exe = folder + "\\morvane.exe";
  // In the language Windows shows its own texts in: French, or English for any other.
  const std::string verb_text = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_FRENCH
                                    ? "\u00C9tiqueter avec Morvane"
                                    : "Tag with Morvane";
  for (const ExplorerVerb& verb : kExplorerVerbs) {
    SCOPED_TRACE(Utf8(verb.key));
    EXPECT_EQ(RegistryText(verb.key, nullptr), verb_text);
    EXPECT_EQ(RegistryText(verb.key, L"Icon"), exe + ",0");
    const std::optional<std::string> command =
        RegistryText(std::wstring(verb.key) + L"\\command", nullptr);
    ASSERT_EQ(command, Quoted(exe) + " " + Quoted(verb.folder_code));
    RunningProgram window(exe, Quoted(tree.At("Ma musique")));
    const HWND form = window.WaitForWindow(L"TForm1");
    ASSERT_NE(form, nullptr);
    const std::vector<std::string> items = ListItemsOf(form, L"ListBox");
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[items.size() - 2], "Ma musique");
    EXPECT_EQ(items.back(), "Artiste");
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(window.WaitForEnd(), 0u);
  }

  // The installed command tags a tree and keeps its journal in the profile folder.
  const std::string titre = AudioBytes(3000);
  tree.Write("Musique/Artiste/Album/Titre.mp3", titre);
  ProgramResult run =
      RunProgram(folder + "\\morvane-analyse.exe", Quoted(tree.At("Musique")), tree);
  EXPECT_EQ(run.status, 0u) << run.out;
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"),
            titre + ExpectedTag("Titre", "Artiste", "Album"));
  char profile[MAX_PATH] = {};
  ASSERT_GT(::GetEnvironmentVariableA("USERPROFILE", profile, MAX_PATH), 0u);
  const std::string journal_path = std::string(profile) + "\\id3journal.txt";
  const std::string journal = ReadFile(journal_path);
  EXPECT_NE(journal.find("Titre.mp3"), std::string::npos);

  // The uninstaller ends once it has started its copy outside the folder, which does the work:
  // the folder's going away is its end.
  const std::optional<std::string> quiet = UninstallText(L"QuietUninstallString");
  ASSERT_TRUE(quiet.has_value());
  ASSERT_EQ(RunCommandLine(*quiet), 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Exists(folder) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(Exists(folder));
  EXPECT_FALSE(Exists(shortcut));
  EXPECT_FALSE(KeyIsThere(kUninstallKey));
  for (const ExplorerVerb& verb : kExplorerVerbs) {
    EXPECT_FALSE(KeyIsThere(verb.key)) << Utf8(verb.key);
  }
  EXPECT_EQ(ReadFile(journal_path), journal);
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"),
            titre + ExpectedTag("Titre", "Artiste", "Album"));
}

}  // namespace
}  // namespace scan_test
