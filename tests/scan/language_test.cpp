/*
 * Checks how the display language is picked and how texts are then translated and filled in.
 * ChooseLanguage gets the settings and the catalogue names as arguments, so its cases need no
 * change to the environment. SetLanguage, by contrast, changes a state that CurrentLanguage and Tr
 * depend on, so it must be called before the lookups and put back afterwards. French texts are the
 * keys of the catalogues, and Fill puts values into numbered places.
 */
#include "scan/texts/language.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "scan/texts/messages.h"

namespace scan {
namespace {

// The first non-empty of LC_ALL, LC_MESSAGES and LANG gives the locale, and Windows' language
// counts when they are empty. No locale, C or POSIX means French, whatever LANGUAGE says;
// otherwise LANGUAGE's entries are tried first, in turn. With "de:pt_BR:en" and LANG de_DE, de has
// no catalogue, so pt_BR is taken.
TEST(LanguageTest, ChosenFromTheSystemsSettingsAsGettextReadsThem) {
  // A translator's catalogue with a territory beside the built-in English one.
  const std::vector<std::string_view> catalogues = {"en", "pt_BR"};
  struct Case {
    const char* name;
    LocaleSettings settings;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG, Windows' display language
    // "fr" can be the answer though it is not in the list, being the language of the sources; "en"
    // stands in for a language with no catalogue, such as pt_PT beside pt_BR.
    const char* expected;
  } cases[] = {
      {"nothing set", {}, "fr"},
      {"LANG French", {"", "", "", "fr_FR.UTF-8", ""}, "fr"},
      {"LANG Canadian French", {"", "", "", "fr_CA", ""}, "fr"},
      {"LANG English", {"", "", "", "en_US.UTF-8", ""}, "en"},
      {"LANG with a modifier", {"", "", "", "en_IE.UTF-8@euro", ""}, "en"},
      {"LANG C", {"", "", "", "C", ""}, "fr"},
      {"LANG C.UTF-8", {"", "", "", "C.UTF-8", ""}, "fr"},
      {"LANG POSIX", {"", "", "", "POSIX", ""}, "fr"},
      {"a language without a catalogue", {"", "", "", "de_DE.UTF-8", ""}, "en"},
      {"a catalogue for the territory", {"", "", "", "pt_BR.UTF-8", ""}, "pt_BR"},
      {"another territory of it", {"", "", "", "pt_PT.UTF-8", ""}, "en"},
      {"LC_MESSAGES before LANG", {"", "", "en_GB.UTF-8", "fr_FR.UTF-8", ""}, "en"},
      {"LC_ALL before LC_MESSAGES", {"", "fr_FR.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", ""}, "fr"},
      {"LC_ALL C over an English LANG", {"", "C.UTF-8", "", "en_US.UTF-8", ""}, "fr"},
      {"LANGUAGE before the locale", {"en", "", "", "fr_FR.UTF-8", ""}, "en"},
      {"LANGUAGE French", {"fr:en", "", "", "en_US.UTF-8", ""}, "fr"},
      {"LANGUAGE's first entry with a catalogue", {"de:pt_BR:en", "", "", "de_DE", ""}, "pt_BR"},
      {"LANGUAGE with none: the locale's", {"de:it", "", "", "fr_FR.UTF-8", ""}, "fr"},
      {"LANGUAGE ignored in the C locale", {"en", "", "", "C.UTF-8", ""}, "fr"},
      {"LANGUAGE alone, no locale", {"en", "", "", "", ""}, "fr"},
      {"an empty variable is unset", {"", "", "", "en_US.UTF-8", ""}, "en"},
      {"Windows French", {"", "", "", "", "fr-FR"}, "fr"},
      {"Windows Belgian French", {"", "", "", "", "fr-BE"}, "fr"},
      {"Windows English", {"", "", "", "", "en-US"}, "en"},
      {"Windows Brazilian", {"", "", "", "", "pt-BR"}, "pt_BR"},
      {"Windows Japanese", {"", "", "", "", "ja-JP"}, "en"},
      {"a variable over Windows' language", {"", "", "", "fr_FR.UTF-8", "en-US"}, "fr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseLanguage(c.settings, catalogues), c.expected);
  }
}

class MessagesTest : public testing::Test {
 protected:
  // Runs even after a failed assertion, so a test that stops under another language does not leave
  // it to the next.
  ~MessagesTest() override { SetLanguage("fr"); }
};

TEST_F(MessagesTest, EveryTranslationIsFoundInItsCatalogue) {
  // The lookup is a binary search: a table out of order would lose texts here.
  ASSERT_FALSE(Catalogues().empty());
  for (const Catalogue& catalogue : Catalogues()) {
    SCOPED_TRACE(std::string(catalogue.language));
    SetLanguage(catalogue.language);
    EXPECT_EQ(CurrentLanguage(), catalogue.language);
    for (const Message& message : catalogue.messages) {
      // Two entries with the same source and different texts would fail here too, as Tr can return
      // only one of them.
      EXPECT_EQ(Tr(message.source), message.text) << message.source;
    }
  }
}

TEST_F(MessagesTest, FrenchIsTheSourceAndATextNoCatalogueHasStaysAsItIs) {
  SetLanguage("en");
  EXPECT_EQ(Tr("Analyse termin\u00E9e"), "Analysis finished");
  EXPECT_EQ(Tr("Lancer"), "Start");
  EXPECT_EQ(Tr("pas dans le catalogue"), "pas dans le catalogue");
  SetLanguage("fr");
  EXPECT_EQ(CurrentLanguage(), "fr");
  EXPECT_EQ(Tr("Analyse termin\u00E9e"), "Analyse termin\u00E9e");
  // A language without a catalogue has no texts of its own: the sources stand.
  SetLanguage("xx");
  EXPECT_EQ(Tr("Lancer"), "Lancer");
}

TEST(FillTest, PlacesEachValueWhereItsNumberStands) {
  EXPECT_EQ(Fill("%1 / %2 lignes", {"3", "10"}), "3 / 10 lignes");
  EXPECT_EQ(Fill("%2 of %1", {"10", "3"}), "3 of 10");
  EXPECT_EQ(Fill("%1, %1", {"a"}), "a, a");
  // A value is placed as it is, even one that looks like a placeholder; a number without a
  // value and a lone % stay.
  EXPECT_EQ(Fill("%1 : %2", {"%2", "x"}), "%2 : x");
  EXPECT_EQ(Fill("100 % %3", {"a"}), "100 % %3");
  // The percent signs before U and before the backslash start no placeholder; only the %1 after
  // them takes its value.
  EXPECT_EQ(Fill("%USERPROFILE%\\%1", {"j"}), "%USERPROFILE%\\j");
}

}  // namespace
}  // namespace scan
