#pragma once

// Which language the program speaks, from the system's settings.

#include <span>
#include <string>
#include <string_view>

namespace scan {

/// What the system says of the user's language. Environment variables a C library reads, empty
/// where unset; on Windows also the user's display language ("fr-FR"), used where none is set.
struct LocaleSettings {
  std::string language;     // LANGUAGE: a list of languages in order of preference, ':' between
  std::string lc_all;       // LC_ALL
  std::string lc_messages;  // LC_MESSAGES
  std::string lang;         // LANG
  std::string display;      // Windows' user interface language; empty elsewhere
};

/// The language to speak: "fr", or one of the catalogues' languages. The locale is the first
/// of LC_ALL, LC_MESSAGES, LANG that is set, else the display language. The C and POSIX locales
/// (C.UTF-8 too), or none at all, give French whatever LANGUAGE says, as gettext ignores
/// LANGUAGE there: scripts rely on those texts. Otherwise the first entry of LANGUAGE that is
/// French or has a catalogue wins, then the locale's language; any other language gets English.
std::string ChooseLanguage(const LocaleSettings& settings,
                           std::span<const std::string_view> catalogues);

/// The settings of this process's system.
LocaleSettings SystemLocale();

}  // namespace scan
