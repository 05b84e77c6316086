#pragma once

#include <string>
#include <vector>

namespace readers_test {

/// One file of the tree the tag readers look at, and what a Latin-1 reader must find in its tag.
struct ReaderCase {
  const char* name;   // what the case shows
  std::string path;   // below the start directory, as raw bytes
  std::string title;  // as a reader decodes the tag, in UTF-8, trailing spaces removed
  std::string artist;
  std::string album;
  bool id3v2_at_start = false;
};

const std::vector<ReaderCase>& ReaderCases();

/// Writes every case's file below start, creating the folders, and returns the bytes written,
/// in the order of ReaderCases().
std::vector<std::string> WriteReaderTree(const std::string& start);

/// Runs a whole scan over start, with its journal at journal_path, and comes back to the
/// directory it was called from (a scan leaves the process in the last directory it entered).
void ScanTree(const std::string& start, const std::string& journal_path);

}  // namespace readers_test
