// Reading the record an earlier run left: the record decoded and the tags it names picked out, as
// the undo does and as a run does before its walk. The record is the one a finished run of N tags
// leaves, and the one a run leaves after mending a cut run of N tags (each file inherited, then
// resolved) and tagging N more.
//
//   record_bench [--benchmark_...]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scan/record/run_record.h"

namespace {

// A finished run's record of files tags; when it mended, an inherited and a resolved entry for as
// many files more.
std::string RunsRecord(int64_t files, bool mended) {
  using Kind = scan::RecordEntry::Kind;
  std::string bytes = scan::RecordHeader();
  scan::Id3v1Tag tag{};
  const auto folder = [](int64_t i) { return "/musique/Artiste " + std::to_string(i / 200) + "/"; };
  const auto name = [](int64_t i) { return std::to_string(i % 200) + " - Titre.mp3"; };
  for (int64_t i = 0; mended && i < files; ++i) {
    scan::AppendRecordEntry(bytes, Kind::kInherited, folder(i), name(i), 4096, tag,
                            scan::FileProof{{1, static_cast<uint64_t>(i)}, 128, 7});
  }
  scan::AppendRecordEntry(bytes, Kind::kJournalStarted);
  for (int64_t i = 0; i < files; ++i) {
    if (mended) scan::AppendRecordEntry(bytes, Kind::kResolved, folder(i), name(i));
    scan::AppendRecordEntry(bytes, Kind::kTagging, folder(i), "new " + name(i), 4096, tag,
                            scan::FileProof{{1, static_cast<uint64_t>(files + i)}, 128, 7});
    if (i % 256 == 255) scan::AppendRecordEntry(bytes, Kind::kSettled);
  }
  scan::AppendRecordEntry(bytes, Kind::kSettled);
  return bytes;
}

// As the undo reads it: the record whole, then the tags it names.
void BM_ReadForUndo(benchmark::State& state) {
  const std::string bytes = RunsRecord(state.range(0), state.range(1) != 0);
  std::vector<scan::RecordEntry> entries;
  for (auto _ : state) {
    if (!scan::DecodeRecord(bytes, entries)) state.SkipWithError("record not read");
    std::vector<scan::RecordedTag> tags = scan::RecordedTags(entries);
    if (tags.size() != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong tags");
    benchmark::DoNotOptimize(tags.data());
  }
}
BENCHMARK(BM_ReadForUndo)
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})
    ->ArgNames({"tags", "mended"})
    ->Unit(benchmark::kMillisecond);

// As a run reads it before its walk: from its file, a piece at a time, keeping only what may need
// mending.
void BM_ReadForRun(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("record_bench-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << RunsRecord(state.range(0), state.range(1) != 0);
  std::vector<scan::RecordedTag> tags;
  for (auto _ : state) {
    if (!scan::ReadTagsToMend(path.string(), tags)) state.SkipWithError("record not read");
    if (!tags.empty()) state.SkipWithError("a finished run left something to mend");
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadForRun)
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})
    ->ArgNames({"tags", "mended"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
