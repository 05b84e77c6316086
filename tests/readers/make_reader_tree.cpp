// Leaves a scanned tree for the mutagen reader (read_tags.py): the tree itself, the audio each
// file held before the scan, and what a reader must find in each tag.
//
//   make_reader_tree DIR   ->  DIR/Musique/...   the scanned tree
//                              DIR/before/N      file N's bytes before the scan
//                              DIR/expected.tsv  N, path (hex), title, artist, album (UTF-8)

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/readers/reader_tree.h"

namespace fs = std::filesystem;

namespace {

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

void Run(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir / "before");
  std::vector<std::string> originals = readers_test::WriteReaderTree((dir / "Musique").string());
  const std::vector<readers_test::ReaderCase>& cases = readers_test::ReaderCases();
  std::ofstream expected(dir / "expected.tsv", std::ios::binary);
  for (size_t i = 0; i < cases.size(); ++i) {
    std::ofstream before(dir / "before" / std::to_string(i), std::ios::binary);
    before << originals[i];
    before.close();
    if (!before) throw std::runtime_error("cannot keep the audio of " + cases[i].path);
    expected << i << '\t' << Hex(cases[i].path) << '\t' << cases[i].title << '\t' << cases[i].artist
             << '\t' << cases[i].album << '\n';
  }
  expected.close();
  if (!expected) throw std::runtime_error("cannot write expected.tsv");
  readers_test::ScanTree(fs::absolute(dir / "Musique").string(), (dir / "id3journal.txt").string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    Run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_reader_tree: %s\n", e.what());
    return 1;
  }
  return 0;
}
