/*
 * Splits a path into its root and the names below it, and builds the other results from those two
 * parts. The root's length is found first, since the names are collected from that offset on. They
 * are views into the caller's text, which must outlive them; the results handed back are copies.
 */
#include "scan/system/windows_path.h"

namespace scan {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t NameEnd(std::string_view path, size_t from) {
  while (from < path.size() && !IsSeparator(path[from])) ++from;
  return from;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The separator after the letters is required, so in "\\?\UNCLE\x" the name counts as a volume's.
bool IsUncMarker(std::string_view path, size_t at) {
  if (path.size() < at + 4 || !IsSeparator(path[at + 3])) return false;
  for (size_t i = 0; i < 3; ++i) {
    // Clearing bit 0x20 folds lower case to upper: 'u' (0x75) becomes 'U' (0x55).
    if ((path[at + i] & ~0x20) != "UNC"[i]) return false;
  }
  return true;
}

// The names below the root, empty ones (doubled separators) left out.
std::vector<std::string_view> NamesBelowRoot(std::string_view path, size_t root) {
  std::vector<std::string_view> names;
  for (size_t start = root; start < path.size();) {
    const size_t end = NameEnd(path, start);
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

size_t WindowsRootLength(std::string_view path) {
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
    return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
  }
  if (path.empty() || !IsSeparator(path[0])) return 0;
  if (path.size() < 2 || !IsSeparator(path[1])) return 1;
  // "\\server\share"; after "\\?\" or "\\.\", a drive or a volume's name, or "UNC\server\share".
  size_t at = 2;
  int names = 2;
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
    at = 4;
    names = 1;
    if (IsUncMarker(path, at)) {
      at += 4;
      names = 2;
    }
  }
  // Each turn passes one name and its separator: for "\\srv\share\x", at goes from 2 to 6 to 12,
  // the root's length. A path that ends within these names is all root.
  for (int i = 0; i < names; ++i) {
    const size_t end = NameEnd(path, at);
    if (end >= path.size()) return path.size();
    at = end + 1;
  }
  return at;
}

std::vector<PathStep> WindowsPathChain(std::string_view dir) {
  std::vector<PathStep> chain;
  const size_t root = WindowsRootLength(dir);
  if (root == 0) return chain;
  chain.push_back(
      PathStep{WithoutFinalSeparator(dir.substr(0, root)), std::string(dir.substr(0, root))});
  for (std::string_view name : NamesBelowRoot(dir, root)) {
    // name points into dir, so the pointer difference is its offset, and the step's path keeps
    // doubled separators as dir has them.
    const size_t end = static_cast<size_t>(name.data() - dir.data()) + name.size();
    chain.push_back(PathStep{std::string(name), std::string(dir.substr(0, end))});
  }
  return chain;
}

std::string WithoutFinalSeparator(std::string_view dir) {
  // The colon test keeps "\\?\C:\" whole too, and the size test leaves a lone separator.
  while (dir.size() > 1 && IsSeparator(dir.back()) && dir[dir.size() - 2] != ':') {
    dir.remove_suffix(1);
  }
  return std::string(dir);
}

std::string WithoutDotNames(std::string_view path) {
  const size_t root = WindowsRootLength(path);
  std::vector<std::string_view> kept;
  for (std::string_view name : NamesBelowRoot(path, root)) {
    if (name == ".") continue;
    // A ".." with nothing left to remove is dropped: "C:\a\..\..\b" ends as "C:\b".
    if (name != "..") {
      kept.push_back(name);
    } else if (!kept.empty()) {
      kept.pop_back();
    }
  }
  std::string resolved(path.substr(0, root));
  // "C:" alone is relative to the drive's current directory: no separator may follow it.
  auto needs_separator = [&resolved] {
    return !resolved.empty() && !IsSeparator(resolved.back()) &&
           !(resolved.size() == 2 && resolved[1] == ':');
  };
  for (std::string_view name : kept) {
    if (needs_separator()) resolved += '\\';
    resolved.append(name);
  }
  // A path that ended in a separator names a directory; it keeps saying so.
  if (!path.empty() && IsSeparator(path.back()) && needs_separator()) resolved += '\\';
  return resolved;
}

}  // namespace scan
