/*
 * Turns numeric I/O error codes into French messages, carried by the EInOutError exception along
 * with the code, and finishes a message for a report.
 */
#include "scan/in_out_error.h"

namespace scan {

EInOutError::EInOutError(int code) : std::runtime_error(IoErrorMessage(code)), code_(code) {}

std::string IoErrorMessage(int code) {
  switch (code) {
    case 2:
      return "Fichier introuvable";
    case 3:
      return "Nom de fichier incorrect";
    case 4:
      return "Trop de fichiers ouverts";
    case 5:
      return "Accès au fichier refusé";
    case 100:
      return "Lecture au-delà de la fin de fichier";
    case 101:
      return "Disque plein";
    case 106:
      return "Saisie numérique incorrecte";
    default:
      return "Erreur E/S " + std::to_string(code);
  }
}

// Adds a full stop unless the text is empty or ends in a byte up to ".", so "plein!" stays as it
// is.
std::string ErrorReportText(std::string_view message) {
  std::string text(message);
  // Byte order: the last byte of a UTF-8 "é" sorts after "." too.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace scan
