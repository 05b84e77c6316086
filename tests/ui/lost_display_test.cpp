// The display lost in the middle of a run: an X server of the test's own is killed while the
// window's run goes on, and Qt ends the program from inside the run's event pump. The journal must
// still name exactly the files tagged, in whole lines.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPushButton>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "scan/record/journal.h"
#include "tests/support/journal_lines.h"
#include "tests/support/temp_tree.h"
#include "ui/application.h"
#include "ui/liste_fiche.h"

using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::ReadFile;

namespace {

constexpr int kAlbums = 4;
constexpr int kTracks = 60;
constexpr size_t kAudioSize = 300;
// Far from the run's end, with tags waiting to go in and journal lines in the buffer.
constexpr int kLostAtRepaint = 70;

std::string Album(int album) { return "Album" + std::to_string(album); }
std::string Track(int album, int track) {
  return "a" + std::to_string(album) + "t" + std::to_string(100 + track);
}

int failures = 0;
void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  ++failures;
}

// A window whose display goes away at one of its run's repaints.
class LosingForm : public TForm1 {
 public:
  LosingForm(pid_t server)
      : TForm1(ui::VolumeSource{[] { return std::string(); }, {}}), server_(server) {}

  void RepaintNow() override {
    TForm1::RepaintNow();
    if (++repaints_ != kLostAtRepaint) return;
    ::kill(server_, SIGKILL);
    // The window's own pump, as it runs every few repaints: Qt sees the connection broken and
    // ends the program. Should it not, the run goes on to its end and the test says so.
    for (int i = 0; i < 5000; ++i) {
      QCoreApplication::processEvents();
      ::usleep(1000);
    }
  }

 private:
  const pid_t server_;
  int repaints_ = 0;
};

// Starts Xvfb on a display it picks itself; returns its number, or -1.
int StartServer(pid_t& server) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  server = ::fork();
  if (server == 0) {
    ::close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "1024x768x24", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  std::string number;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(ready[0]);
  return number.empty() ? -1 : std::stoi(number);
}

}  // namespace

int main(int /*argc*/, char* argv[]) {
  scan_test::TempTree tree;
  const std::string root = std::filesystem::canonical(tree.path()).string() + "/musique";
  for (int album = 0; album < kAlbums; ++album) {
    for (int track = 0; track < kTracks; ++track) {
      tree.Write("musique/Artiste/" + Album(album) + "/" + Track(album, track) + ".mp3",
                 AudioBytes(kAudioSize));
    }
  }
  const std::string journal_path = tree.At("id3journal.txt");

  pid_t server = -1;
  const int display = StartServer(server);
  if (display < 0) {
    std::fprintf(stderr, "FAIL: Xvfb did not start\n");
    return 1;
  }
  const pid_t window = ::fork();
  if (window == 0) {
    ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    if (::chdir(root.c_str()) != 0) ::_exit(126);
    ui::Application application(argv[0]);
    LosingForm form(server);
    Form1 = &form;
    form.SetJournalPath(journal_path);
    form.show();
    form.Button1->click();
    ::_exit(0);  // the run's end: the display was never lost
  }
  int status = 0;
  ::waitpid(window, &status, 0);
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);

  Check(!(WIFEXITED(status) && WEXITSTATUS(status) == 0),
        "the run went on to its end: the lost display was not noticed");
  const std::string journal = ReadFile(journal_path);
  Check(journal.ends_with("\r\n"), "the journal ends in the middle of a line");
  std::vector<std::string> lines = scan_test::JournalTextLines(journal);
  Check(!lines.empty() && lines[0] == scan::Journal::kHeader, "no header");
  std::set<std::string> named;
  for (size_t i = 1; i < lines.size(); ++i) {
    Check(named.insert(lines[i]).second, "a line twice: " + lines[i]);
  }
  size_t tagged = 0;
  for (int album = 0; album < kAlbums; ++album) {
    for (int track = 0; track < kTracks; ++track) {
      const std::string name = Track(album, track);
      const std::string folder = root + "/Artiste/" + Album(album) + "/";
      const bool in_journal =
          named.count(folder + "/" + name + ".mp3//" + name + "/Artiste/" + Album(album)) == 1;
      tagged += in_journal ? 1 : 0;
      const std::string expected =
          AudioBytes(kAudioSize) + (in_journal ? ExpectedTag(name, "Artiste", Album(album)) : "");
      Check(ReadFile(folder + name + ".mp3") == expected,
            name + (in_journal ? ": journaled as tagged, not tagged" : ": tagged, not journaled"));
    }
  }
  Check(tagged == named.size(), "the journal names other files");
  Check(tagged > 0 && tagged < kAlbums * kTracks, "the run did not stop in the middle");
  std::printf("%zu of %d files tagged and journaled before the display went away\n", tagged,
              kAlbums * kTracks);
  return failures == 0 ? 0 : 1;
}
