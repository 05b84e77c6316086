#pragma once

// The texts a person reads, in their language. The program's texts are French and are the keys
// of the catalogues (po/<language>.po), which the build turns into one table in this library:
// the commands and the Windows build carry theirs with nothing to load at run time.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace scan {

struct Message {
  std::string_view source;  // the French text
  std::string_view text;
};

struct Catalogue {
  std::string_view language;          // "en", or "pt_BR" where a territory needs its own
  std::span<const Message> messages;  // sorted by source, byte by byte
};

/// Every catalogue built in; French has none, its texts being the sources.
std::span<const Catalogue> Catalogues();

/// The language texts are given in from now on: a catalogue's language, or "fr". Until it is set,
/// the first text asked for sets it from the system's (ChooseLanguage, SystemLocale).
void SetLanguage(std::string_view language);
std::string_view CurrentLanguage();

/// source in the current language; source itself in French, or when the catalogue lacks it.
std::string_view Tr(std::string_view source);

/// Marks a text for the catalogues where it is kept for later, as a constant; Tr gives it in the
/// current language where it is shown.
constexpr std::string_view TrNoop(std::string_view source) { return source; }

/// text with %1 to %9 replaced by the values, in any order the language places them.
std::string Fill(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace scan
