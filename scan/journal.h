#pragma once

#include <string>
#include <string_view>

#include "scan/file_system.h"

namespace scan {

/// The run's log: a header line, then one line per MP3 file, written in pieces. Lines end in
/// CR LF; names stand as the system's bytes. Failures go to the I/O status like any file step's.
class Journal {
 public:
  static constexpr std::string_view kHeader =
      "chemin/nom fichier/erreur/id nom/id artiste/id album";

  /// Replaces any earlier journal at path.
  void Create(const std::string& path) { file_.Rewrite(path); }
  void WriteHeader() { file_.WriteLine(kHeader); }
  void WritePiece(std::string_view text) { file_.Write(text); }
  /// Writes text and ends the line.
  void WriteLastPiece(std::string_view text) { file_.WriteLine(text); }
  void Close() { file_.Close(); }

 private:
  TextFile file_;
};

}  // namespace scan
