/*
 * Checks ToTagText, which turns a UTF-8 name into the single-byte text a tag holds. Valid UTF-8 is
 * mapped to Latin-1, spelt out or replaced by "?", while a name that is not valid UTF-8 comes back
 * byte for byte.
 */
#include "scan/tags/tag_text.h"

#include <gtest/gtest.h>

namespace scan {
namespace {

TEST(TagTextTest, NamesBecomeLatin1) {
  // A literal is split where a hex digit follows a hex escape: "\xFCe" would be read as one
  // oversized escape, not as \xFC and "e". A "?" stands for one character, not one byte, so the
  // four-byte emoji gives a single "?".
  struct Case {
    const char* name;
    const char* utf8;
    const char* latin1;
  } cases[] = {
      {"ascii unchanged", "AC/DC - Back in Black", "AC/DC - Back in Black"},
      {"accents", "Beyonc\u00E9", "Beyonc\xE9"},
      {"umlauts", "M\u00F6tley Cr\u00FCe",
       "M\xF6tley Cr\xFC"
       "e"},
      {"capital cedilla", "\u00C7a plane pour moi",
       "\xC7"
       "a plane pour moi"},
      {"combining marks joined", "Beyonce\u0301 Cafe\u0300 Nin\u0303a",
       "Beyonc\xE9 Caf\xE8 Ni\xF1"
       "a"},
      {"mark without latin-1 letter keeps the letter", "Z\u030Cizkov", "Zizkov"},
      {"latin extended letters", "Dvo\u0159\u00E1k \u0141\u00F3d\u017A",
       "Dvor\xE1k L\xF3"
       "dz"},
      {"ligature spelt out", "\u0152uvre c\u0153ur", "OEuvre coeur"},
      {"typographic marks", "L\u2019\u00E9t\u00E9 \u2013 \u201Clive\u201D\u2026",
       "L'\xE9t\xE9 - \"live\"..."},
      {"bullet as the latin-1 middle dot", "Live \u2022 Paris", "Live \xB7 Paris"},
      {"euro sign spelt out", "Les 10 \u20AC", "Les 10 EUR"},
      {"trade mark spelt out", "Marque\u2122 d\u00E9pos\u00E9e",
       "MarqueTM d\xE9pos\xE9"
       "e"},
      {"romanian comma letters", "\u0218tefan \u021Aurcanu", "Stefan Turcanu"},
      {"no latin form", "\u6771\u4EAC \u041C\u043E\u0441\u043A\u0432\u0430", "?? ??????"},
      {"emoji", "Hits \U0001F3B5", "Hits ?"},
      {"lone mark", "\u0301x", "?x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToTagText(c.utf8), c.latin1);
  }
}

TEST(TagTextTest, InvalidUtf8KeepsItsBytes) {
  // The fallback covers the whole name: in the last case the valid pair C3 A9 stays two bytes and
  // does not become E9.
  const char* cases[] = {
      "Beyonc\xE9",        // already Latin-1
      "caf\xC3",           // cut sequence at the end
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "ok \xE9t\xC3\xA9",  // mixed: one bad byte makes the whole name single-byte
  };
  for (const char* name : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ToTagText(name), name);
  }
}

}  // namespace
}  // namespace scan
