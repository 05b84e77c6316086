// Renders the window idle and after a run over a small tree, in French and in English, for the
// README:
//   screenshot DIR   writes DIR/window-idle.png, DIR/window-finished.png and, in English,
//                    DIR/window-idle-en.png, DIR/window-finished-en.png

#include <unistd.h>

#include <QDir>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "scan/texts/messages.h"
#include "ui/application.h"
#include "ui/liste_fiche.h"

namespace {

bool Save(TForm1& form, const QString& path) {
  QCoreApplication::processEvents();
  if (form.grab().save(path)) return true;
  std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  ui::Application application(argv[0]);
  QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));
  if (!out.mkpath(QStringLiteral("."))) return 1;
  out.makeAbsolute();

  // A fixed place and a fixed volume list, so that the pictures change only when the window does.
  namespace fs = std::filesystem;
  fs::path base = fs::temp_directory_path() / "morvane-screenshot";
  fs::remove_all(base);
  fs::path music = base / "Musique";

  bool saved = true;
  for (const auto& [language, suffix] : {std::pair{"fr", ""}, std::pair{"en", "-en"}}) {
    // The same untagged tree for each language's run.
    for (const char* track :
         {"Brel/Ces gens-là/Jef.mp3", "Brel/Ces gens-là/Mathilde.mp3",
          "Brel/Les Marquises/Orly.mp3", "Barbara/L'Aigle noir/Göttingen.mp3"}) {
      fs::path file = music / fs::u8path(track);
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4096, '\0');
    }
    if (::chdir(music.c_str()) != 0) return 1;
    scan::SetLanguage(language);
    TForm1 form(ui::VolumeSource{[] { return std::string("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"); },
                                 [](const std::string&) { return std::string(); }});
    form.SetJournalPath((base / "id3journal.txt").string());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    saved = Save(form, out.filePath(QStringLiteral("window-idle%1.png").arg(suffix))) && saved;
    form.Button1Click();
    saved = Save(form, out.filePath(QStringLiteral("window-finished%1.png").arg(suffix))) && saved;
  }
  if (::chdir("/") != 0) return 1;
  fs::remove_all(base);
  return saved ? 0 : 1;
}
