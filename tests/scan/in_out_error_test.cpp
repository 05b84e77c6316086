/*
 * Checks the French text reported for an input/output error code and the rule that ends a message
 * with a period.
 */
#include "scan/system/in_out_error.h"

#include <gtest/gtest.h>

namespace scan {
namespace {

TEST(InOutErrorTest, ReportTextByCode) {
  struct Case {
    int code;
    const char* report;
  } cases[] = {
      {2, "Fichier introuvable."},
      {3, "Nom de fichier incorrect."},
      {4, "Trop de fichiers ouverts."},
      {5, "Acc\u00E8s au fichier refus\u00E9."},
      {100, "Lecture au-del\u00E0 de la fin de fichier."},
      {101, "Disque plein."},
      {106, "Saisie num\u00E9rique incorrecte."},
      {32, "Erreur E/S 32."},
      {131, "Erreur E/S 131."},
      {1117, "Erreur E/S 1117."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EInOutError error(c.code);
    EXPECT_EQ(error.code(), c.code);
    // The table holds the text after ErrorReportText; codes 32, 131 and 1117 get the general
    // wording with their number.
    EXPECT_EQ(ErrorReportText(error.what()), c.report);
  }
}

// The last byte is compared with '.' (0x2E): '/' (0x2F) and '0' (0x30) get a period, '!', '-' and
// the space sort before it and get none.
TEST(InOutErrorTest, PeriodOnlyAfterALastByteThatSortsAfterIt) {
  struct Case {
    const char* message;
    const char* report;
  } cases[] = {
      {"fin", "fin."},   {"fin.", "fin."}, {"fin!", "fin!"}, {"fin-", "fin-"},
      {"fin/", "fin/."}, {"", ""},         {"a b ", "a b "}, {"Erreur 0", "Erreur 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorReportText(c.message), c.report);
  }
}

}  // namespace
}  // namespace scan
