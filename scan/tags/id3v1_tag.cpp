#include "scan/tags/id3v1_tag.h"

#include <algorithm>

namespace scan {
namespace {

// The fields, in the order a tag holds them.
constexpr size_t kMarkerOffset = 0;
constexpr size_t kTitleOffset = 3;
constexpr size_t kArtistOffset = kTitleOffset + kTagTextSize;
constexpr size_t kAlbumOffset = kArtistOffset + kTagTextSize;
constexpr size_t kGenreOffset = kTagSize - 1;  // after the year (4) and the comment (30)
constexpr std::string_view kMarker = "TAG";

void PutText(Id3v1Tag& tag, size_t offset, std::string_view text) {
  text = text.substr(0, std::min(text.size(), kTagTextSize));
  std::copy(text.begin(), text.end(), tag.begin() + offset);
}

std::string_view GetText(const Id3v1Tag& tag, size_t offset) {
  std::string_view text(tag.data() + offset, kTagTextSize);
  size_t end = text.find_last_not_of(std::string_view(" \0", 2));
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

}  // namespace

Id3v1Texts ReadId3v1Texts(const Id3v1Tag& tag) {
  return {GetText(tag, kTitleOffset), GetText(tag, kArtistOffset), GetText(tag, kAlbumOffset)};
}

Id3v1Tag RenderId3v1Tag(std::string_view title, std::string_view artist, std::string_view album) {
  Id3v1Tag tag;
  // Spaces, never zero bytes: year and comment included.
  tag.fill(' ');
  std::copy(kMarker.begin(), kMarker.end(), tag.begin() + kMarkerOffset);
  PutText(tag, kTitleOffset, title);
  PutText(tag, kArtistOffset, artist);
  PutText(tag, kAlbumOffset, album);
  tag[kGenreOffset] = '\xFF';  // no genre
  return tag;
}

bool IsTagMarker(std::string_view bytes) { return bytes.starts_with(kMarker); }

size_t TornTagLength(std::string_view file_end, const Id3v1Tag& tag) {
  const std::string_view whole(tag.data(), tag.size());
  // The longest piece first: a shorter match inside it would leave part of the torn tag behind.
  // Each file's end is looked at: a piece can only start where the tag's first byte stands.
  for (size_t k = std::min(file_end.size(), kTagSize - 1); k >= kMinTornTag; --k) {
    if (file_end[file_end.size() - k] == whole[0] && file_end.ends_with(whole.substr(0, k))) {
      return k;
    }
  }
  return 0;
}

}  // namespace scan
