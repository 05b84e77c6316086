/*
 * Builds a 128-byte ID3v1 tag from three texts and recognises the marker that opens one.
 */
#include "scan/id3v1_tag.h"

#include <algorithm>

namespace scan {
namespace {

// Cuts text to kTagTextSize bytes and writes no padding, so the tag must already be filled with
// spaces.
void PutText(Id3v1Tag& tag, size_t offset, std::string_view text) {
  text = text.substr(0, std::min(text.size(), kTagTextSize));
  std::copy(text.begin(), text.end(), tag.begin() + offset);
}

}  // namespace

Id3v1Tag RenderId3v1Tag(std::string_view title, std::string_view artist, std::string_view album) {
  Id3v1Tag tag;
  // Spaces, never zero bytes: year and comment included.
  tag.fill(' ');
  std::copy_n("TAG", 3, tag.begin());
  PutText(tag, 3, title);
  PutText(tag, 33, artist);
  PutText(tag, 63, album);
  tag[127] = '\xFF';  // no genre
  return tag;
}

bool IsTagMarker(const char (&bytes)[3]) {
  return bytes[0] == 'T' && bytes[1] == 'A' && bytes[2] == 'G';
}

}  // namespace scan
