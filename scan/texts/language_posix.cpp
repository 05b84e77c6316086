/*
 * Reads the locale settings from the environment; getenv gives a null pointer for an unset
 * variable, which becomes an empty string.
 */
#include <cstdlib>

#include "scan/texts/language.h"

namespace scan {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

LocaleSettings SystemLocale() {
  return LocaleSettings{Variable("LANGUAGE"), Variable("LC_ALL"), Variable("LC_MESSAGES"),
                        Variable("LANG"), ""};
}

}  // namespace scan
