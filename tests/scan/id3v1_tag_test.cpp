/*
 * Checks the ID3v1 tag as raw bytes: how texts are laid into its fixed fields, which three bytes
 * count as its marker, and how the start of a tag left at a file's end is measured. Tags come from
 * RenderId3v1Tag and are turned into strings, so that they can be compared with ExpectedTag or cut
 * and put behind audio bytes. Each test walks a table of cases.
 */
#include "scan/tags/id3v1_tag.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_tree.h"

namespace scan {
namespace {

// The length is passed, so a zero byte inside the tag is kept and the search for one below can
// find it.
std::string Bytes(const Id3v1Tag& tag) { return std::string(tag.data(), tag.size()); }

TEST(Id3v1TagTest, FieldsAreCutOrFilledWithSpaces) {
  struct Case {
    const char* name;
    std::string title, artist, album;
    std::string title_field, artist_field, album_field;
  } cases[] = {
      {"short texts", "Titre", "Artiste", "Album", "Titre", "Artiste", "Album"},
      {"empty texts", "", "", "", "", "", ""},
      {"exactly 30", std::string(30, 'a'), std::string(30, 'b'), std::string(30, 'c'),
       std::string(30, 'a'), std::string(30, 'b'), std::string(30, 'c')},
      {"31 loses its last", std::string(30, 'a') + "Z", std::string(40, 'b'), "x",
       std::string(30, 'a'), std::string(30, 'b'), "x"},
      {"bytes kept as given", "Beyonc\xE9", "\xFF\x01", "a\tb", "Beyonc\xE9", "\xFF\x01", "a\tb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tag = Bytes(RenderId3v1Tag(c.title, c.artist, c.album));
    EXPECT_EQ(tag, scan_test::ExpectedTag(c.title_field, c.artist_field, c.album_field));
    EXPECT_EQ(tag.find('\0'), std::string::npos) << "filled with zero bytes";
  }
}

TEST(Id3v1TagTest, OnlyUpperCaseTagIsAMarker) {
  struct Case {
    // Exactly three characters with no terminating zero, so each use must pass the length 3.
    const char bytes[3];
    bool marker;
  } cases[] = {
      {{'T', 'A', 'G'}, true},  {{'t', 'a', 'g'}, false}, {{'T', 'a', 'G'}, false},
      {{'T', 'A', 'g'}, false}, {{'I', 'D', '3'}, false}, {{'A', 'G', 'T'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes, 3));
    EXPECT_EQ(IsTagMarker(std::string_view(c.bytes, 3)), c.marker);
  }
}

TEST(Id3v1TagTest, TornTagIsAPieceOfAtLeastEightBytesOfThisTag) {
  const Id3v1Tag tag = RenderId3v1Tag("Titre", "Artiste", "Album");
  const std::string whole = Bytes(tag);
  // Differs from the first tag in its title only: both start with TAG, then comes 'A' here and 'T'
  // there.
  const std::string other = Bytes(RenderId3v1Tag("Autre", "Artiste", "Album"));
  const std::string audio = scan_test::AudioBytes(300);
  struct Case {
    const char* name;
    std::string end;
    size_t torn;
  } cases[] = {
      {"no piece", audio, 0},
      {"7 bytes could be the audio's own", audio + whole.substr(0, 7), 0},
      {"8 bytes", audio + whole.substr(0, 8), 8},
      {"54 bytes", audio + whole.substr(0, 54), 54},
      {"all but the last byte", audio + whole.substr(0, 127), 127},
      {"the whole tag is not torn", audio + whole, 0},
      {"another file's tag", audio + other.substr(0, 54), 0},
      {"the piece must end the file", audio + whole.substr(0, 54) + "x", 0},
      {"only the piece is there", whole.substr(0, 20), 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The walk hands over the file's last 128 bytes.
    std::string_view end = c.end;
    // With 54 tag bytes after 300 of audio, the view keeps bytes 226 to 353: 74 of audio, then the
    // piece. The 20-byte case is shorter than a tag and goes in uncut.
    if (end.size() > kTagSize) end = end.substr(end.size() - kTagSize);
    EXPECT_EQ(TornTagLength(end, tag), c.torn);
  }
}

}  // namespace
}  // namespace scan
