#include <csignal>

#include "ui/application.h"
#include "ui/liste_fiche.h"

int main(int /*argc*/, char* argv[]) {
  // Past a file size limit, a write must fail like a full disk rather than kill the program in
  // the middle of a tag.
  std::signal(SIGXFSZ, SIG_IGN);
  ui::Application application(argv[0]);
  TForm1 form;
  Form1 = &form;
  form.show();
  return application.exec();
}
