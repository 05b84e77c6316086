#include "ui/application.h"
#include "ui/liste_fiche.h"

int main(int argc, char* argv[]) {
  ui::Application application(argc, argv);
  TForm1 form;
  Form1 = &form;
  form.show();
  return application.exec();
}
