// How fast is a scan, against the least the system calls allow, and how much does the window's
// repaint after every entry add? Every run works on a fresh copy of one generated tree, in a
// process of its own, so that its time and its peak memory are its own.
//
//   scan_bench [--files N] [--rounds R] [--tmp DIR] [--store DIR] [--no-window]
//     runs on copies in --tmp (default $TMPDIR or /tmp) of a tree kept in --store (/dev/shm)
//   scan_bench --generate DIR [--files N] [--shape plain|users]
//                                               writes the tree only (for the peer comparison
//                                               and the network bench)
//   scan_bench --run KIND DIR JOURNAL           one timed run in this process (core, floor,
//                                               floor-then-synced, core-unsynced, analyse)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/child_process.h"
#include "bench/run_report.h"
#include "bench/syscall_floor.h"
#include "bench/tree_generator.h"
#include "scan/record/run_record.h"
#include "scan/run/run_scan.h"
#include "scan/run/status_display.h"
#include "scan/system/in_out_error.h"

namespace bench {
namespace {

// Targets on the reference machine (2 cores). A run says "Analyse terminée" once its tags are on
// the disk: it is judged against the least that gets the same result there, the floor followed by
// one sync of the file system, and its disk time is to hide behind the walk.
constexpr double kCoreOverSyncedFloorTarget = 0.9;
// What the record, the held tags and the checks cost, syncs aside.
constexpr double kUnsyncedOverFloorTarget = 1.25;
// The command costs what its run costs: start-up, display and end included.
constexpr double kAnalyseOverCoreTarget = 1.1;
constexpr double kSyncsPer10000FilesTarget = 100;
constexpr double kWindowOffscreenOverFloorTarget = 1.5;
constexpr double kWindowXOverFloorTarget = 2.0;
constexpr double kPeakMemoryTargetMb = 50.0;
constexpr double kWindowPeakMemoryTargetMb = 40.0;
constexpr int64_t kPeakMemoryTargetFiles = 100000;

class SilentDisplay : public scan::StatusDisplay {
 public:
  explicit SilentDisplay(std::string directory) : directory_(std::move(directory)) {}
  void SetText(scan::Control, std::string_view) override {}
  void SetVisible(scan::Control, bool) override {}
  void RepaintNow() override {}
  std::string CurrentDirectory() const override { return directory_; }
  void ShowWarning(std::string_view text) override {
    std::fprintf(stderr, "scan_bench: warning: %.*s\n", static_cast<int>(text.size()), text.data());
    warned_ = true;
  }
  bool warned() const { return warned_; }

 private:
  std::string directory_;
  bool warned_ = false;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// One sync of the file system holding dir: the same result on the disk as a synced run's, the
// simplest way.
bool SyncFileSystemOf(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0) {
    std::perror("scan_bench: syncfs");
    return false;
  }
  ::close(fd);
  return true;
}

// morvane-analyse over dir as a user starts it, timed as a whole process from its start to its
// exit; its home folder (where its journal and record go) is journal's folder, through
// nss_wrapper, so that nobody's own journal is touched.
int RunAnalyse(const std::string& dir, const std::string& journal) {
  const std::filesystem::path home = std::filesystem::path(journal).parent_path();
  const std::string analyse =
      (std::filesystem::path(SelfPath()).parent_path().parent_path() / "app" / "morvane-analyse")
          .string();
  const char* wrapper = std::getenv("MORVANE_NSS_WRAPPER");
  if (wrapper == nullptr || *wrapper == '\0') {
    std::fprintf(stderr, "scan_bench: MORVANE_NSS_WRAPPER names no libnss_wrapper.so\n");
    return 1;
  }
  {
    std::ofstream passwd(home / "passwd");
    passwd << "bench:x:" << ::getuid() << ":" << ::getgid() << ":bench:" << home.string()
           << ":/bin/sh\n";
    std::ofstream group(home / "group");
    group << "bench:x:" << ::getgid() << ":\n";
  }
  const std::string preload = std::string("LD_PRELOAD=") + wrapper;
  const std::string passwd = "NSS_WRAPPER_PASSWD=" + (home / "passwd").string();
  const std::string group = "NSS_WRAPPER_GROUP=" + (home / "group").string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::putenv(const_cast<char*>(preload.c_str()));
    ::putenv(const_cast<char*>(passwd.c_str()));
    ::putenv(const_cast<char*>(group.c_str()));
    // What it prints goes nowhere, as in a script; a terminal's live line is not what is timed.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::execl(analyse.c_str(), analyse.c_str(), dir.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "scan_bench: %s failed\n", analyse.c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The journal where the benchmark checks it.
  std::filesystem::rename(home / std::string(scan::kJournalFileName), journal);
  std::filesystem::rename(home / scan::RecordPathFor(std::string(scan::kJournalFileName)),
                          scan::RecordPathFor(journal));
  PrintRunReport({seconds, usage.ru_maxrss});
  return 0;
}

int RunOnce(std::string_view kind, std::string dir, const std::string& journal) {
  // The display gives a full path without a final "/", as a directory list does.
  dir = std::filesystem::absolute(dir).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (kind == "analyse") return RunAnalyse(dir, journal);
  auto start = std::chrono::steady_clock::now();
  if (kind == "core" || kind == "core-unsynced" || kind == "core-unsynced-then-synced") {
    SilentDisplay display(dir);
    try {
      scan::RunScan(display, journal, scan::WorkAhead::kWhenSlow,
                    kind == "core" ? scan::Durability::kSynced : scan::Durability::kUnsynced);
    } catch (const scan::EInOutError& e) {
      std::fprintf(stderr, "scan_bench: the scan failed: %s\n", e.what());
      return 1;
    }
    if (display.warned()) return 1;
    if (kind == "core-unsynced-then-synced" && !SyncFileSystemOf(dir)) return 1;
  } else if (kind == "floor" || kind == "floor-then-synced") {
    RunSyscallFloor(dir, journal);
    if (kind == "floor-then-synced" && !SyncFileSystemOf(dir)) return 1;
  } else {
    std::fprintf(stderr,
                 "scan_bench: --run takes core, core-unsynced, core-unsynced-then-synced, floor,\n"
                 "floor-then-synced or analyse\n");
    return 2;
  }
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  std::printf("syncs %llu\n", static_cast<unsigned long long>(scan::SyncCount()));
  PrintRunReport({seconds, PeakMemoryKb()});
  return 0;
}

// What a run must have left: every MP3 ends in a tag, the tree grew by one tag per untagged
// track and nothing else, and the journal holds one line per track.
std::optional<std::string> CheckRun(const std::string& tree, const std::string& journal,
                                    const TreeStats& before) {
  int64_t mp3 = 0;
  int64_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
    if (!entry.is_regular_file()) continue;
    bytes += static_cast<int64_t>(entry.file_size());
    std::string name = entry.path().filename().string();
    if (!name.ends_with(".mp3")) continue;
    ++mp3;
    std::ifstream file(entry.path(), std::ios::binary);
    file.seekg(-128, std::ios::end);
    char marker[3] = {};
    file.read(marker, 3);
    if (std::memcmp(marker, "TAG", 3) != 0) return "no tag at the end of " + entry.path().string();
  }
  int64_t expected = before.bytes + 128 * (before.mp3_files - before.tagged_files);
  if (mp3 != before.mp3_files || bytes != expected) {
    return "tree holds " + std::to_string(mp3) + " MP3 files and " + std::to_string(bytes) +
           " bytes, expected " + std::to_string(before.mp3_files) + " and " +
           std::to_string(expected);
  }
  std::ifstream lines(journal, std::ios::binary);
  std::string line;
  int64_t count = 0;
  int64_t already = 0;
  while (std::getline(lines, line)) {
    ++count;
    if (line.find("/deja id/") != std::string::npos) ++already;
  }
  if (count != before.mp3_files + 1 || already != before.tagged_files) {
    return "journal holds " + std::to_string(count) + " lines, " + std::to_string(already) +
           " of them \"deja id\"";
  }
  return std::nullopt;
}

// Other work on the machine shows in every figure; the load says how much there was.
std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen + "\n";
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Variant {
  std::string name;
  std::vector<std::string> argv;  // the tree and the journal are appended
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<double> seconds;  // per round
  std::vector<long> peak_kb;
  long long syncs = -1;  // in its last run, where it reports them
};

struct Options {
  int64_t files = 10000;
  int rounds = 5;
  std::string tmp;    // where the runs' copies go
  std::string store;  // where the tree they copy lies
  bool window = true;
};

// The preloadable nss_wrapper, which gives morvane-analyse a home folder of the benchmark's own;
// empty when it is not installed (scripts/install-deps installs it).
std::string NssWrapper() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"}) {
    const std::string path = std::string(dir) + "/libnss_wrapper.so";
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: scan_bench [--files N] [--rounds R] [--tmp DIR] [--store DIR] [--no-window]\n"
      "       scan_bench --generate DIR [--files N] [--shape plain|users]\n"
      "       scan_bench --run core|core-unsynced|core-unsynced-then-synced|floor|floor-then-synced|\n"
      "                        analyse DIR JOURNAL\n");
  return 2;
}

void PrintTree(const TreeStats& stats) {
  std::printf(
      "tree: %lld MP3 files (%lld already tagged), %lld other files, %lld directories, %.1f MB\n",
      static_cast<long long>(stats.mp3_files), static_cast<long long>(stats.tagged_files),
      static_cast<long long>(stats.other_files), static_cast<long long>(stats.directories),
      static_cast<double>(stats.bytes) / 1e6);
}

int Benchmark(const Options& options) {
  std::string window_bench =
      (std::filesystem::path(SelfPath()).parent_path() / "window_bench").string();
  bool have_window = options.window && ::access(window_bench.c_str(), X_OK) == 0;
  bool have_xvfb = have_window && HaveProgram("xvfb-run");

  std::vector<Variant> variants;
  std::string self = SelfPath();
  variants.push_back({"floor", {self, "--run", "floor"}, {}, {}, {}});
  variants.push_back({"core", {self, "--run", "core"}, {}, {}, {}});
  // The same run without a single sync: what the record, the held tags and the checks cost.
  variants.push_back({"core unsynced", {self, "--run", "core-unsynced"}, {}, {}, {}});
  // The floor, then one sync of the file system: the least that puts the same result on the disk.
  variants.push_back({"floor+syncfs", {self, "--run", "floor-then-synced"}, {}, {}, {}});
  // The command, as a whole process, start-up and end included.
  const std::string nss_wrapper = NssWrapper();
  if (!nss_wrapper.empty()) {
    variants.push_back({"morvane-analyse",
                        {self, "--run", "analyse"},
                        {{"MORVANE_NSS_WRAPPER", nss_wrapper}},
                        {},
                        {}});
  }
  if (have_window) {
    variants.push_back(
        {"window offscreen", {window_bench}, {{"QT_QPA_PLATFORM", "offscreen"}}, {}, {}});
  }
  // The X server either way: started for each run by xvfb-run, and one kept for all the runs,
  // as a user's display is.
  std::optional<VirtualDisplay> display;
  if (have_xvfb) {
    variants.push_back({"window Xvfb",
                        {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", window_bench},
                        {{"QT_QPA_PLATFORM", "xcb"}},
                        {},
                        {}});
    display.emplace();
    variants.push_back({"window Xvfb kept",
                        {window_bench},
                        {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display->name()}},
                        {},
                        {}});
  }

  // Runs work on a disk's file system, as a user's would. The tree they copy lies in memory when
  // it can: a file system that discards freed blocks takes long to remove a tree once written
  // back, and a copy removed before its writeback never is.
  ScopedTempDir runs(options.tmp, "morvane-bench-");
  ScopedTempDir store(options.store, "morvane-bench-master-");
  std::printf("scan_bench: %lld files, %d rounds; runs under %s, the tree copied from %s\n",
              static_cast<long long>(options.files), options.rounds, runs.path().c_str(),
              store.path().c_str());
  std::string master = store.path() + "/master";
  TreeStats stats = GenerateTree(master, options.files);
  PrintTree(stats);
  if (!have_window) {
    std::printf("window: %s\n", options.window ? "window_bench is not built beside scan_bench"
                                               : "left out (--no-window)");
  } else if (!have_xvfb) {
    std::printf("window under Xvfb: xvfb-run not found\n");
  }
  // Qt wants a private runtime directory; the benchmark's own keeps its warning quiet.
  std::string runtime = runs.path() + "/runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  for (Variant& v : variants) v.env.emplace_back("XDG_RUNTIME_DIR", runtime);

  std::string tree = runs.path() + "/tree";
  std::string journal = runs.path() + "/id3journal.txt";
  std::printf("load average before: %s", LoadAverage().c_str());
  int failures = 0;
  for (int round = 0; round < options.rounds; ++round) {
    std::printf("round %d:", round + 1);
    // Each round starts with another variant, so none always runs first or last.
    for (size_t k = 0; k < variants.size(); ++k) {
      Variant& v = variants[(k + static_cast<size_t>(round)) % variants.size()];
      CopyTree(master, tree);
      // A collection is not freshly written: the copy goes to the disk first, so that a run's
      // sync at its end writes what the run wrote, not the copy.
      ::sync();
      std::vector<std::string> argv = v.argv;
      argv.push_back(tree);
      argv.push_back(journal);
      ChildResult child = RunChild(argv, v.env);
      if (size_t at = child.output.find("syncs "); at != std::string::npos) {
        v.syncs = std::atoll(child.output.c_str() + at + 6);
      }
      std::optional<RunReport> report = ParseRunReport(child.output);
      std::optional<std::string> wrong;
      if (child.exit_status != 0 || !report) {
        wrong = "exit status " + std::to_string(child.exit_status);
      } else {
        wrong = CheckRun(tree, journal, stats);
      }
      RemoveTree(tree);
      // Each run is a first run over its tree: no earlier run's record to carry over.
      std::filesystem::remove(scan::RecordPathFor(journal));
      if (wrong) {
        std::printf("\nscan_bench: %s: %s\n", v.name.c_str(), wrong->c_str());
        ++failures;
        v.seconds.push_back(0);
        v.peak_kb.push_back(0);
        continue;
      }
      std::printf("  %s %.3f s", v.name.c_str(), report->seconds);
      std::fflush(stdout);
      v.seconds.push_back(report->seconds);
      v.peak_kb.push_back(report->peak_kb);
    }
    std::printf("\n");
  }
  std::printf("load average after:  %s", LoadAverage().c_str());
  if (failures > 0) {
    std::printf("scan_bench: %d run(s) went wrong; no figures\n", failures);
    return 1;
  }

  std::printf("\n%-20s %10s %13s %13s\n", "", "median s", "MP3 files/s", "peak memory");
  for (const Variant& v : variants) {
    double median = Median(v.seconds);
    long peak = *std::max_element(v.peak_kb.begin(), v.peak_kb.end());
    std::printf("%-20s %10.4f %13.0f %10.1f MB\n", v.name.c_str(), median,
                static_cast<double>(stats.mp3_files) / median, static_cast<double>(peak) / 1024);
  }

  // Ratios of the same round, then their median: a noisy round moves both of its runs.
  auto paired = [&](const Variant& top, const Variant& bottom) {
    std::vector<double> ratios;
    for (int r = 0; r < options.rounds; ++r) ratios.push_back(top.seconds[r] / bottom.seconds[r]);
    return Median(ratios);
  };
  // The scan repaints the window after every directory entry, "." and ".." included.
  const int64_t repaints =
      stats.mp3_files + stats.other_files + stats.directories + 2 * (stats.directories + 1);
  std::printf("\nmedians of paired rounds (%lld repaints a run):\n",
              static_cast<long long>(repaints));
  auto find = [&](std::string_view name) -> const Variant* {
    for (const Variant& v : variants) {
      if (v.name == name) return &v;
    }
    return nullptr;
  };
  const Variant& floor = *find("floor");
  const Variant& core = *find("core");
  auto target = [](double ratio, double limit) { return ratio <= limit ? "met" : "MISSED"; };
  const double core_over_synced_floor = paired(core, *find("floor+syncfs"));
  std::printf("  %-34s %6.3f   target <= %.2f: %s   (the same result on the disk)\n",
              "core/floor+syncfs", core_over_synced_floor, kCoreOverSyncedFloorTarget,
              target(core_over_synced_floor, kCoreOverSyncedFloorTarget));
  const double unsynced_over_floor = paired(*find("core unsynced"), floor);
  std::printf("  %-34s %6.3f   target <= %.2f: %s   (the record, held tags and checks)\n",
              "core unsynced/floor", unsynced_over_floor, kUnsyncedOverFloorTarget,
              target(unsynced_over_floor, kUnsyncedOverFloorTarget));
  if (const Variant* analyse = find("morvane-analyse")) {
    const double analyse_over_core = paired(*analyse, core);
    std::printf("  %-34s %6.3f   target <= %.2f: %s   (whole process against the run)\n",
                "morvane-analyse/core", analyse_over_core, kAnalyseOverCoreTarget,
                target(analyse_over_core, kAnalyseOverCoreTarget));
  }
  const double syncs_per_10000 =
      1e4 * static_cast<double>(core.syncs) / static_cast<double>(stats.mp3_files);
  std::printf("  %-34s %6.1f   target <= %.0f: %s   (%lld syncs a run)\n",
              "syncs per 10,000 files", syncs_per_10000, kSyncsPer10000FilesTarget,
              target(syncs_per_10000, kSyncsPer10000FilesTarget), core.syncs);
  for (const Variant& v : variants) {
    if (&v == &floor) continue;
    const double ratio = paired(v, floor);
    std::printf("  %-34s %6.2f", (v.name + "/floor").c_str(), ratio);
    if (v.name.starts_with("window")) {
      const double limit = v.name == "window offscreen" ? kWindowOffscreenOverFloorTarget
                                                        : kWindowXOverFloorTarget;
      std::printf("   target <= %.1f: %s", limit, target(ratio, limit));
    }
    std::printf("\n");
  }
  for (const Variant& v : variants) {
    if (!v.name.starts_with("window")) continue;
    std::vector<double> costs;
    for (int r = 0; r < options.rounds; ++r) {
      costs.push_back((v.seconds[r] - core.seconds[r]) / static_cast<double>(repaints));
    }
    std::printf("  %-34s %6.1f us   (window minus core, a repaint)\n",
                (v.name + " per repaint").c_str(), Median(costs) * 1e6);
  }
  long core_peak = *std::max_element(core.peak_kb.begin(), core.peak_kb.end());
  long floor_peak = *std::max_element(floor.peak_kb.begin(), floor.peak_kb.end());
  std::printf("  %-34s %6.1f MB (floor %.1f MB)", "peak memory of core",
              static_cast<double>(core_peak) / 1024, static_cast<double>(floor_peak) / 1024);
  if (stats.mp3_files >= kPeakMemoryTargetFiles) {
    std::printf("   target < %.0f MB at %lld files: %s\n", kPeakMemoryTargetMb,
                static_cast<long long>(kPeakMemoryTargetFiles),
                static_cast<double>(core_peak) / 1024 < kPeakMemoryTargetMb ? "met" : "MISSED");
  } else {
    std::printf("   (the memory target is judged at --files %lld)\n",
                static_cast<long long>(kPeakMemoryTargetFiles));
  }
  for (const Variant& v : variants) {
    if (&v == &floor || &v == &core) continue;
    long peak = *std::max_element(v.peak_kb.begin(), v.peak_kb.end());
    std::printf("  %-34s %6.1f MB", ("peak memory of " + v.name).c_str(),
                static_cast<double>(peak) / 1024);
    if (stats.mp3_files >= kPeakMemoryTargetFiles && v.name.starts_with("window")) {
      std::printf("   target < %.0f MB: %s", kWindowPeakMemoryTargetMb,
                  static_cast<double>(peak) / 1024 < kWindowPeakMemoryTargetMb ? "met" : "MISSED");
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "--run") {
      return RunOnce(args[1], std::string(args[2]), std::string(args[3]));
    }
    Options options;
    const char* tmp = std::getenv("TMPDIR");
    options.tmp = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    options.store = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : options.tmp;
    std::optional<std::string> generate;
    TreeShape shape = TreeShape::kPlain;
    for (size_t i = 0; i < args.size(); ++i) {
      bool has_value = i + 1 < args.size();
      if (args[i] == "--files" && has_value) {
        options.files = std::stoll(std::string(args[++i]));
      } else if (args[i] == "--rounds" && has_value) {
        options.rounds = std::stoi(std::string(args[++i]));
      } else if (args[i] == "--tmp" && has_value) {
        options.tmp = args[++i];
      } else if (args[i] == "--store" && has_value) {
        options.store = args[++i];
      } else if (args[i] == "--generate" && has_value) {
        generate = std::string(args[++i]);
      } else if (args[i] == "--shape" && has_value && (args[i + 1] == "plain" || args[i + 1] == "users")) {
        shape = args[++i] == "users" ? TreeShape::kAsUsersHaveThem : TreeShape::kPlain;
      } else if (args[i] == "--no-window") {
        options.window = false;
      } else {
        return Usage();
      }
    }
    if (options.files < 1 || options.rounds < 1) return Usage();
    if (generate) {
      PrintTree(GenerateTree(*generate, options.files, shape));
      return 0;
    }
    return Benchmark(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_bench: %s\n", e.what());
    return 1;
  }
}
