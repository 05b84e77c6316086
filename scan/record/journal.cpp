#include "scan/record/journal.h"

namespace scan {

std::vector<std::string_view> SplitJournalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find(Journal::kLineEnd);
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + Journal::kLineEnd.size());
  }
  return lines;
}

std::optional<JournalLine> ParseJournalLine(std::string_view line) {
  std::string_view fields[4];  // album, artist, title, error: no "/" in any of them
  for (std::string_view& field : fields) {
    size_t cut = line.rfind(Journal::kSeparator);
    if (cut == std::string_view::npos) return std::nullopt;
    field = line.substr(cut + 1);
    line = line.substr(0, cut);
  }
  // What is left is the folder (ending in its separator), the field separator and the name.
  size_t cut = line.rfind(Journal::kSeparator);
  if (cut == std::string_view::npos || cut == 0) return std::nullopt;
  JournalLine parsed{
      line.substr(0, cut), line.substr(cut + 1), fields[3], fields[2], fields[1], fields[0]};
  // The title is the name without ".mp3": anything else is not a line as written.
  if (!parsed.name.ends_with(".mp3") ||
      parsed.name.substr(0, parsed.name.size() - 4) != parsed.title) {
    return std::nullopt;
  }
  if (parsed.error != "" && parsed.error != Journal::kAlreadyTaggedError &&
      parsed.error != Journal::kNoAccessError) {
    return std::nullopt;
  }
  return parsed;
}

}  // namespace scan
