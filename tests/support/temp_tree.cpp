// The helpers of temp_tree.h that need no system of their own: shared with the Windows tests.

#include "tests/support/temp_tree.h"

#include <algorithm>

#include "scan/system/file_system.h"

namespace scan_test {

std::string TempTree::At(const std::string& relative) const {
  std::string below = relative;
  std::replace(below.begin(), below.end(), '/', scan::kPathSeparator.front());
  return path_ + std::string(scan::kPathSeparator) + below;
}

std::string TempTree::Read(const std::string& relative) const { return ReadFile(At(relative)); }

std::string AudioBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Lower-case letters only would be too tidy; any byte but 'T' keeps "TAG" out.
    char c = static_cast<char>(state >> 24);
    bytes[i] = c == 'T' ? 'x' : c;
  }
  return bytes;
}

std::string ExpectedTag(const std::string& title, const std::string& artist,
                        const std::string& album) {
  auto field = [](std::string text) {
    text.resize(30, ' ');
    return text;
  };
  return "TAG" + field(title) + field(artist) + field(album) + "    " + std::string(30, ' ') +
         "\xFF";
}

}  // namespace scan_test
