#include "scan/texts/language.h"

#include <algorithm>

namespace scan {
namespace {

constexpr std::string_view kFrench = "fr";
constexpr std::string_view kFallback = "en";

// "fr_CA.UTF-8@euro" or Windows' "fr-CA": the language and territory alone, "fr_CA".
std::string LanguageAndTerritory(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::string name(locale);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

bool IsCLocale(std::string_view locale) {
  const std::string name = LanguageAndTerritory(locale);
  return name == "C" || name == "POSIX";
}

// The language a locale name is spoken in, as far as the program has it: its catalogue with the
// territory, else without, else French for any French; empty when neither.
std::string Match(std::string_view locale, std::span<const std::string_view> catalogues) {
  const std::string full = LanguageAndTerritory(locale);
  const std::string language = full.substr(0, full.find('_'));
  if (language == kFrench) return std::string(kFrench);
  for (const std::string& name : {full, language}) {
    if (name.empty()) continue;
    if (std::find(catalogues.begin(), catalogues.end(), name) != catalogues.end()) return name;
  }
  return {};
}

}  // namespace

std::string ChooseLanguage(const LocaleSettings& settings,
                           std::span<const std::string_view> catalogues) {
  std::string_view locale = settings.display;
  // Pointers, not a list of the strings: a view into a copy would not outlive the loop.
  for (const std::string* variable : {&settings.lc_all, &settings.lc_messages, &settings.lang}) {
    if (!variable->empty()) {
      locale = *variable;
      break;
    }
  }
  if (locale.empty() || IsCLocale(locale)) return std::string(kFrench);
  std::string_view list = settings.language;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string chosen = Match(list.substr(0, colon), catalogues);
    if (!chosen.empty()) return chosen;
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  const std::string chosen = Match(locale, catalogues);
  return chosen.empty() ? std::string(kFallback) : chosen;
}

}  // namespace scan
