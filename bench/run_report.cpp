/*
 * Passes a run's time and peak memory from child process to parent as one text line on standard
 * output.
 */
#include "bench/run_report.h"

#include <cstdio>
#include <fstream>

namespace bench {

namespace {
constexpr char kPrefix[] = "run-report seconds=";
}

long PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the blanks after the colon and stops before the unit.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

void PrintRunReport(const RunReport& report) {
  std::printf("%s%.6f peak_kb=%ld\n", kPrefix, report.seconds, report.peak_kb);
  std::fflush(stdout);
}

std::optional<RunReport> ParseRunReport(const std::string& output) {
  // Searching from the end skips whatever the child printed before its last report.
  size_t at = output.rfind(kPrefix);
  if (at == std::string::npos) return std::nullopt;
  RunReport report;
  // sizeof counts the terminating NUL, hence the - 1.
  if (std::sscanf(output.c_str() + at + sizeof kPrefix - 1, "%lf peak_kb=%ld", &report.seconds,
                  &report.peak_kb) != 2) {
    return std::nullopt;
  }
  return report;
}

}  // namespace bench
