#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace scan {

inline constexpr size_t kTagSize = 128;
inline constexpr size_t kTagTextSize = 30;

using Id3v1Tag = std::array<char, kTagSize>;

/// The tag for three single-byte texts: each cut to 30 bytes or filled up with spaces, year and
/// comment blank, no genre.
Id3v1Tag RenderId3v1Tag(std::string_view title, std::string_view artist, std::string_view album);

/// A tag's three texts as it holds them, without the spaces (or zero bytes) that fill them up.
struct Id3v1Texts {
  std::string_view title;
  std::string_view artist;
  std::string_view album;
};

/// The texts of tag, which must outlive them.
Id3v1Texts ReadId3v1Texts(const Id3v1Tag& tag);

/// Whether bytes open with an ID3v1 tag's marker: "TAG", upper case only.
bool IsTagMarker(std::string_view bytes);

/// Fewer bytes than this at a file's end could be the audio's own: never taken for a torn tag.
inline constexpr size_t kMinTornTag = 8;

/// How many bytes at the end of file_end are the start of tag, left there by a run that was
/// stopped while appending it; 0 when the end holds no such piece of at least kMinTornTag bytes.
/// A whole tag is not a torn one.
size_t TornTagLength(std::string_view file_end, const Id3v1Tag& tag);

}  // namespace scan
