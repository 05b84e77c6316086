/*
 * Converts names between UTF-8 and the single-byte ISO-8859-1 of ID3v1 tags. ToTagText decodes the
 * whole name before converting any of it, and gives back the original bytes if decoding fails, so
 * a name is never half converted. It then takes the code points in order: each is copied as one
 * byte, joined to the letter written just before it, or transliterated. FromTagText goes the other
 * way byte by byte and cannot fail, but it does not bring back what transliteration replaced.
 */
#include "scan/tags/tag_text.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace scan {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    int extra;
    char32_t cp;
    char32_t min;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      // min is the smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and
      // is refused below as overlong.
      extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    // The last continuation byte sits at i + extra and must lie inside the text; a sequence cut
    // short fails the whole name.
    if (i + extra >= text.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      uint8_t next = byte(i + k);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 =
      // 0xE9, "é".
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// Base letters of U+0100..U+017F; '*' marks the four spelt with two letters.
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDd"
    "DdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIi"
    "Ii**JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo"
    "Oo**RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZzs";

// bases and results run in parallel: the letter at one position in bases becomes the byte at the
// same position in results.
struct Composition {
  char32_t mark;
  std::string_view bases;
  std::string_view results;  // ISO-8859-1 bytes, one per base
};

// The letters of ISO-8859-1 that a base letter and one combining mark make.
const Composition kCompositions[] = {
    {0x0300, "AEIOUaeiou", "\xC0\xC8\xCC\xD2\xD9\xE0\xE8\xEC\xF2\xF9"},
    {0x0301, "AEIOUYaeiouy", "\xC1\xC9\xCD\xD3\xDA\xDD\xE1\xE9\xED\xF3\xFA\xFD"},
    {0x0302, "AEIOUaeiou", "\xC2\xCA\xCE\xD4\xDB\xE2\xEA\xEE\xF4\xFB"},
    {0x0303, "ANOano", "\xC3\xD1\xD5\xE3\xF1\xF5"},
    {0x0308, "AEIOUaeiouy", "\xC4\xCB\xCF\xD6\xDC\xE4\xEB\xEF\xF6\xFC\xFF"},
    {0x030A, "Aa", "\xC5\xE5"},
    {0x0327, "Cc", "\xC7\xE7"},
};

bool IsCombiningMark(char32_t cp) { return cp >= 0x0300 && cp <= 0x036F; }

// Joins a combining mark to the letter before it; false when ISO-8859-1 has no such letter.
bool Compose(std::string& out, char32_t mark) {
  if (out.empty()) return false;
  for (const Composition& c : kCompositions) {
    if (c.mark != mark) continue;
    // The last byte written may already carry an accent or be punctuation. It is then not among
    // the bases, so a second mark on the same letter fails here and leaves the first in place.
    size_t at = c.bases.find(out.back());
    if (at == std::string_view::npos) return false;
    out.back() = c.results[at];
    return true;
  }
  return false;
}

void AppendTransliterated(std::string& out, char32_t cp) {
  if (cp >= 0x0100 && cp <= 0x017F) {
    switch (cp) {
      case 0x0132:
        out += "IJ";
        return;
      case 0x0133:
        out += "ij";
        return;
      case 0x0152:
        out += "OE";
        return;
      case 0x0153:
        out += "oe";
        return;
      default:
        // U+0161 has index 0x61 and gives "s". The two-letter cases have returned above, so the
        // table's '*' never reaches the tag.
        out += kLatinExtendedA[cp - 0x0100];
        return;
    }
  }
  switch (cp) {
    case 0x0218:
      out += 'S';
      return;
    case 0x0219:
      out += 's';
      return;
    case 0x021A:
      out += 'T';
      return;
    case 0x021B:
      out += 't';
      return;
    case 0x02BC:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2032:
      out += '\'';
      return;
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:
      out += '"';
      return;
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
      out += '-';
      return;
    case 0x2026:
      out += "...";
      return;
    case 0x2022:
      out += '\xB7';
      return;
    case 0x20AC:
      out += "EUR";
      return;
    case 0x2122:
      out += "TM";
      return;
    default:
      out += '?';
      return;
  }
}

}  // namespace

std::string ToTagText(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  if (ascii) return std::string(name);
  std::optional<std::vector<char32_t>> code_points = DecodeUtf8(name);
  if (!code_points) return std::string(name);
  std::string out;
  // No code point gives more bytes than its UTF-8 form had (the euro sign's three become "EUR"),
  // so this room is enough.
  out.reserve(name.size());
  for (char32_t cp : *code_points) {
    if (cp < 0x100) {
      out += static_cast<char>(cp);
    } else if (IsCombiningMark(cp)) {
      // A mark ISO-8859-1 cannot join to its letter leaves the bare letter; alone it is unknown.
      if (!Compose(out, cp) && out.empty()) out += '?';
    } else {
      AppendTransliterated(out, cp);
    }
  }
  return out;
}

std::string FromTagText(std::string_view text) {
  std::string utf8;
  for (unsigned char c : text) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      // The top two bits go into the lead byte and the low six into the next: E9 gives C3 A9.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

}  // namespace scan
