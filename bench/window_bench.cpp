// One whole scan through the real window, as the user's click runs it: the counters are written
// and the window repainted after every directory entry. scan_bench and peers.sh start it on a
// fresh copy of their tree, offscreen or on an X server, and hold its time against the core's.
//
//   window_bench DIR JOURNAL

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/run_report.h"
#include "ui/application.h"
#include "ui/directory_list_box.h"
#include "ui/liste_fiche.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_bench DIR JOURNAL\n");
    return 2;
  }
  std::string dir = std::filesystem::absolute(argv[1]).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string journal = argv[2];

  ui::Application application(argv[0]);
  TForm1 form;
  Form1 = &form;
  form.SetJournalPath(journal);
  form.show();
  // The click must find a window that is on the screen: only then does each repaint paint.
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "window_bench: the window was never shown\n");
    return 1;
  }
  double seconds = 0;
  try {
    form.DirectoryListBox1->OpenDirectory(dir);
    QApplication::processEvents();
    auto start = std::chrono::steady_clock::now();
    form.Button1->click();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window_bench: the scan failed: %s\n", e.what());
    return 1;
  }
  if (form.Label1->text() != QStringLiteral("Analyse termin\u00E9e")) {
    std::fprintf(stderr, "window_bench: the run did not finish: \"%s\"\n",
                 form.Label1->text().toUtf8().constData());
    return 1;
  }
  bench::PrintRunReport({seconds, bench::PeakMemoryKb()});
  return 0;
}
