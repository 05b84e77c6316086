/*
 * Turns numeric I/O codes into the messages a user reads; EInOutError carries both the code and
 * its text.
 */
#include "scan/system/in_out_error.h"

#include "scan/texts/messages.h"

namespace scan {

EInOutError::EInOutError(int code) : std::runtime_error(IoErrorMessage(code)), code_(code) {}

std::string IoErrorMessage(int code) {
  switch (code) {
    case 2:
      return std::string(Tr("Fichier introuvable"));
    case 3:
      return std::string(Tr("Nom de fichier incorrect"));
    case 4:
      return std::string(Tr("Trop de fichiers ouverts"));
    case 5:
      return std::string(Tr("Accès au fichier refusé"));
    case 100:
      return std::string(Tr("Lecture au-delà de la fin de fichier"));
    case 101:
      return std::string(Tr("Disque plein"));
    case 106:
      return std::string(Tr("Saisie numérique incorrecte"));
    default:
      return Fill(Tr("Erreur E/S %1"), {std::to_string(code)});
  }
}

// Empty text stays empty. "Disque plein" gains a period, while text ending in "!" or ")" sorts
// below "." and stays as it is. Without the unsigned cast, a signed char would make the last byte
// of "é" negative and lose the period.
std::string ErrorReportText(std::string_view message) {
  std::string text(message);
  // Byte order: the last byte of a UTF-8 "é" sorts after "." too.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace scan
