#pragma once

#include <optional>
#include <string>

namespace bench {

/// One timed run, as a child process reports it to the program that started it.
struct RunReport {
  double seconds = 0;  // the run itself, without the process's start-up
  long peak_kb = 0;    // the process's peak resident memory
};

/// This process's peak resident memory so far (VmHWM), in KiB. A freshly started process counts
/// only its own pages, so a run measured in its own process is not charged for the tree copies.
long PeakMemoryKb();

/// Prints the line ParseRunReport reads back.
void PrintRunReport(const RunReport& report);

std::optional<RunReport> ParseRunReport(const std::string& output);

}  // namespace bench
