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

/// Whether three bytes open an ID3v1 tag: "TAG", upper case only.
bool IsTagMarker(const char (&bytes)[3]);

}  // namespace scan
