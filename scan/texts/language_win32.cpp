#include <windows.h>

#include "scan/texts/language.h"

namespace scan {
namespace {

// The C runtime's copy of the environment may lag behind the process's: the process's is read.
std::string Variable(const wchar_t* name) {
  wchar_t value[256];
  const DWORD size = ::GetEnvironmentVariableW(name, value, 256);
  if (size == 0 || size >= 256) return {};
  std::string text;
  for (DWORD i = 0; i < size; ++i) {
    // Locale names are ASCII; anything else names no catalogue.
    text += value[i] < 128 ? static_cast<char>(value[i]) : '?';
  }
  return text;
}

}  // namespace

// Variables first, as gettext's own reading on Windows goes: a user or a script that sets them
// means them; without any, the language Windows shows its own texts in.
LocaleSettings SystemLocale() {
  LocaleSettings settings{Variable(L"LANGUAGE"), Variable(L"LC_ALL"), Variable(L"LC_MESSAGES"),
                          Variable(L"LANG"), ""};
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  if (::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                         LOCALE_NAME_MAX_LENGTH, 0) > 0) {
    for (const wchar_t* c = name; *c != 0; ++c) settings.display += static_cast<char>(*c);
  }
  return settings;
}

}  // namespace scan
