// The window's share of a run, alone: what the scan asks of the status display after each
// directory entry (three counters set, then the repaint that puts them on the screen), on a shown
// TForm1. Offscreen or on an X server, as QT_QPA_PLATFORM and DISPLAY say.
//
//   repaint_bench [--benchmark_...]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "scan/run/status_display.h"
#include "ui/application.h"
#include "ui/label.h"
#include "ui/liste_fiche.h"

namespace {

TForm1* form = nullptr;

void Show(scan::Control label, int value) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  form->SetText(label, std::string_view(digits, end - digits));
}

// The running window as a run leaves it after its first entry.
void StartRun() {
  form->SetText(scan::Control::kLabel1, "Analyse en cours ..");
  for (scan::Control c : {scan::Control::kLabel1, scan::Control::kLabel2, scan::Control::kLabel3,
                          scan::Control::kLabel4, scan::Control::kLabel5, scan::Control::kLabel6,
                          scan::Control::kLabel7}) {
    form->SetVisible(c, true);
  }
  form->SetVisible(scan::Control::kButton1, false);
  form->SetVisible(scan::Control::kDriveComboBox1, false);
  form->RepaintNow();
}

// A tree's rhythm: a folder now and then, most entries an MP3, nine in ten of them tagged.
void BM_EntryRepaint(benchmark::State& state) {
  StartRun();
  int entries = 0, folders = 0, files = 0, tagged = 0;
  for (auto _ : state) {
    ++entries;
    if (entries % 21 == 0) {
      ++folders;
    } else {
      ++files;
      if (files % 10 != 0) ++tagged;
    }
    Show(scan::Control::kLabel4, folders);
    Show(scan::Control::kLabel7, tagged);
    Show(scan::Control::kLabel5, files);
    form->RepaintNow();
  }
}
BENCHMARK(BM_EntryRepaint);

// The repaint when no counter changed ("." and ".." of each folder).
void BM_RepaintOfNothing(benchmark::State& state) {
  StartRun();
  for (auto _ : state) form->RepaintNow();
}
BENCHMARK(BM_RepaintOfNothing);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ui::Application application(argv[0]);
  TForm1 window;
  form = &window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "repaint_bench: the window was never shown\n");
    return 1;
  }
  window.SetText(scan::Control::kLabel5, "0");
  std::printf("platform: %s, numbers painted from laid-out digits: %s\n",
              QGuiApplication::platformName().toUtf8().constData(),
              static_cast<ui::Label*>(window.Label5)->PaintsNumberFromLaidOutDigits() ? "yes" : "no");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
