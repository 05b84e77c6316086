#include "ui/window_design.h"

#include <exception>

#include "scan/system/in_out_error.h"

namespace ui {

TitleParts ApplicationTitleParts(std::string_view file_name) {
  std::string_view name = file_name.substr(0, file_name.find('.'));
  // The first character whole: its lead byte and every continuation byte after it.
  size_t first = name.empty() ? 0 : 1;
  while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80) ++first;
  return TitleParts{std::string(name.substr(0, first)), std::string(name.substr(first))};
}

std::string CurrentExceptionReportText() {
  std::string message;
  try {
    throw;
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {
    message = scan::Tr(kUnknownException);
  }
  return scan::ErrorReportText(message);
}

}  // namespace ui
