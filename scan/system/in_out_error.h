#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace scan {

/// A failed file operation of a checked step; it ends the scan run.
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code);
  int code() const { return code_; }

 private:
  int code_;
};

/// The text an I/O code is reported with ("Accès au fichier refusé", "Erreur E/S 131", ...).
std::string IoErrorMessage(int code);

/// The text the error report shows for a message: a "." is added after a last byte that sorts
/// after ".".
std::string ErrorReportText(std::string_view message);

}  // namespace scan
