#include "app/code_page.h"

#include "scan/texts/messages.h"

namespace app {

std::optional<std::string> CodePageProblem(unsigned code_page) {
  if (code_page == kUtf8CodePage) return std::nullopt;
  // Under another code page, names would be read in one encoding and journaled or shown in
  // another: nothing may run.
  return scan::Fill(
      scan::Tr("Ce système lit les noms de fichiers dans la page de codes %1 et non en UTF-8 : "
               "Morvane s'arrête sans rien changer. Il lui faut Windows 10 version 1903 (mise à "
               "jour de mai 2019) ou plus récent."),
      {std::to_string(code_page)});
}

}  // namespace app
