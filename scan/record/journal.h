#pragma once

#include <cassert>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/system/file_system.h"

namespace scan {

/// What became of one MP3 file, as its journal line tells it.
enum class Outcome {
  kTagged,         // a tag was appended
  kAlreadyTagged,  // it already ended in a tag
  kNoAccess,       // it could not be had for writing: held by another, a link, a special file
};

/// One file's line, read back: its fields as they stand, without the separators.
struct JournalLine {
  std::string_view folder;  // ends in the path separator
  std::string_view name;
  std::string_view error;
  std::string_view title;
  std::string_view artist;
  std::string_view album;
};

/// Reads a file's line (without its line end) from the right, where the last four fields hold no
/// "/". None when it is not a whole line as the journal writes them: a name holding a line break
/// splits its line, and the last line of a failed run may stop anywhere.
std::optional<JournalLine> ParseJournalLine(std::string_view line);

/// A journal's text cut at its line ends, the header line first. Text after the last line end is
/// one more line, without its end: the last line of a run that stopped inside it. None for an
/// empty text.
std::vector<std::string_view> SplitJournalLines(std::string_view text);

/// The run's log: a header line, then one line per MP3 file with six fields separated by "/":
/// folder, file name, error, title, artist, album. A line is written in four pieces as the
/// tagging goes. Lines end in CR LF; names stand as the system's bytes. Failures go to the I/O
/// status like any file step's.
class Journal {
 public:
  static constexpr std::string_view kHeader =
      "chemin/nom fichier/erreur/id nom/id artiste/id album";
  static constexpr std::string_view kSeparator = "/";
  static constexpr std::string_view kLineEnd = "\r\n";
  static constexpr std::string_view kAlreadyTaggedError = "deja id";
  static constexpr std::string_view kNoAccessError = "acces fichier";

  /// Replaces any earlier journal at path.
  void Create(const std::string& path) { file_.Rewrite(path); }
  /// Create in two steps: the journal held, then emptied, so that what replaces the run's record
  /// beside it can come in between.
  void Take(const std::string& path) { file_.Take(path); }
  void Empty() { file_.Empty(); }
  void WriteHeader() {
    Emit(kHeader);
    Emit(kLineEnd);
    whole_ = written_;
  }

  /// First piece: the folder the file lies in, as the walk spells it.
  void WriteFolder(std::string_view dir) { WriteField(dir); }
  /// Second piece: the file's name as found.
  void WriteFileName(std::string_view name) { WriteField(name); }
  /// Third piece: the error field, empty for a file tagged.
  void WriteOutcome(Outcome outcome) { WriteField(ErrorText(outcome)); }
  /// Last piece: the texts derived for the tag, whole, and the line end.
  void WriteNames(std::string_view title, std::string_view artist, std::string_view album) {
    Put(title);
    Put(kSeparator);
    Put(artist);
    Put(kSeparator);
    Put(album);
    Put(kLineEnd);
    fields_ = 0;
    if (holding_) {
      held_line_ends_.push_back(held_.End());
    } else {
      whole_ = written_;
    }
  }

  /// From here on, what is written is kept back until Release: a tag's line must not reach the
  /// file before the tag is in its file. No failure can come of a write meanwhile.
  void Hold() { holding_ = true; }
  bool holding() const { return holding_; }
  /// The place of a line's outcome in the text kept back.
  struct OutcomePlace {
    size_t at;  // a place in all the text held this run
  };
  /// Where the outcome of the line being written goes, once it is held: only between its file
  /// name and its outcome.
  OutcomePlace HeldOutcomePlace() const {
    assert(holding_ && fields_ == 2);
    return OutcomePlace{held_.End()};
  }
  /// Writes the text kept back up to the line's outcome, as it would have been written.
  void Release(OutcomePlace place) { ReleaseUpTo(place.at); }
  /// Writes all that is kept back, and no longer keeps anything back.
  void ReleaseAll() {
    ReleaseUpTo(held_.End());
    holding_ = false;
  }
  /// Writes the third piece of a file whose line is kept back from here on, a tagged file's (an
  /// empty error field) until now: for a tag that was not written after all.
  void WriteHeldOutcome(Outcome outcome) { Emit(ErrorText(outcome)); }
  /// Forgets the text kept back, unwritten: what follows a failure.
  void Drop() {
    held_.LetGo(held_.End());
    held_line_ends_.clear();
    holding_ = false;
  }

  /// Writes out the buffer and has the system put the journal on the disk.
  void Sync() { file_.Sync(); }
  void Close() { file_.Close(); }
  /// Close for a program that ends in the middle of a line (its file not yet decided): what is
  /// written stops at the last whole line.
  void CloseAtLastLine() { file_.CloseAt(whole_); }

  static std::string_view ErrorText(Outcome outcome) {
    switch (outcome) {
      case Outcome::kAlreadyTagged:
        return kAlreadyTaggedError;
      case Outcome::kNoAccess:
        return kNoAccessError;
      case Outcome::kTagged:
        break;
    }
    return {};
  }

 private:
  // Text kept back, its places counted in all the text held this run. What is let go of from
  // its front is dropped once it is half of what is kept, not on every release: a group's
  // lines are released one at a time.
  class HeldText {
   public:
    size_t End() const { return from_ + (text_.size() - skip_); }
    // From the front up to place.
    std::string_view Front(size_t place) const {
      return std::string_view(text_).substr(skip_, place - from_);
    }
    void Append(std::string_view text) { text_.append(text); }
    void LetGo(size_t place) {
      skip_ += place - from_;
      from_ = place;
      if (skip_ * 2 >= text_.size()) {
        text_.erase(0, skip_);
        skip_ = 0;
      }
    }
    size_t from() const { return from_; }

   private:
    std::string text_;
    size_t skip_ = 0;  // of text_, already let go of
    size_t from_ = 0;  // the place of text_[skip_]
  };

  void ReleaseUpTo(size_t place) {
    if (place <= held_.from()) return;
    const size_t written_from = written_;
    const size_t held_from = held_.from();
    Emit(held_.Front(place));
    while (!held_line_ends_.empty() && held_line_ends_.front() <= place) {
      whole_ = written_from + (held_line_ends_.front() - held_from);
      held_line_ends_.pop_front();
    }
    held_.LetGo(place);
  }
  void WriteField(std::string_view text) {
    Put(text);
    Put(kSeparator);
    ++fields_;
  }
  void Put(std::string_view text) {
    if (holding_) {
      held_.Append(text);
    } else {
      Emit(text);
    }
  }
  void Emit(std::string_view text) {
    file_.Write(text);
    written_ += text.size();
  }

  TextFile file_;
  uint64_t written_ = 0;  // all the text given to the file
  uint64_t whole_ = 0;    // of it, up to the end of the last whole line
  int fields_ = 0;        // of the line being written, before its last piece
  bool holding_ = false;
  HeldText held_;
  // The ends of the lines held, as places in all the text held this run.
  std::deque<size_t> held_line_ends_;
};

}  // namespace scan
