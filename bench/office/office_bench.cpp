// Time per document of LibreOffice conversions: one start per file against one start for a
// batch of files. Needs soffice in PATH. Run: build/bench/office/office_bench

#include "platform/office/libreoffice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using corvane::office::ChildProcessRunner;
using corvane::office::LibreOffice;
using corvane::office::LibreOfficeSettings;
using corvane::office::PdfJob;

// A one-page section document of the kind the bid generation writes.
constexpr const char* kSection = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:p>第一章 投标函</text:p><text:p>致：招标人。我方已仔细研究了招标文件的全部内容。</text:p>
 </office:text></office:body>
</office:document>
)";

// A temporary folder that lives as long as the object. It is deleted with its contents on leaving
// the benchmark function.
struct Folder {
  Folder()
  {
    // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

std::vector<PdfJob> MakeJobs(const fs::path& dir, int count)
{
  std::vector<PdfJob> jobs;
  for (int i = 0; i < count; ++i) {
    const fs::path source = dir / ("section" + std::to_string(i) + ".fodt");
    // The temporary stream closes at the end of the statement, so the section is complete on disk
    // before a conversion reads it.
    std::ofstream(source) << kSection;
    jobs.push_back({source, dir / ("section" + std::to_string(i) + ".pdf")});
  }
  return jobs;
}

void Report(benchmark::State& state, int count)
{
  // The library multiplies the count by the iterations, divides by the time and then inverts the
  // rate. With 8 files, 2 iterations and 4 s that is 16 / 4 = 4 files per second, shown as 0.25 s
  // per document.
  state.counters["s_per_doc"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void OneStartPerFile(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  // Declared before the engine, so it is destroyed after it and the work folder exists for the
  // engine's whole life.
  Folder dir;
  ChildProcessRunner runner;
  LibreOfficeSettings settings;
  settings.workDir = dir.path;
  LibreOffice engine(settings, runner);
  const auto jobs = MakeJobs(dir.path, count);
  engine.convertToPdf(jobs.front().source, dir.path / "warm.pdf"); // the profile is made by the first start; not timed
  for (auto _ : state) {
    for (const auto& job : jobs) {
      // One call for each file, so the start of the office program is paid for each document.
      if (!engine.convertToPdf(job.source, job.target)) {
        state.SkipWithError("a conversion failed");
      }
    }
  }
  Report(state, count);
}

void OneStartForAll(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  Folder dir;
  ChildProcessRunner runner;
  LibreOfficeSettings settings;
  settings.workDir = dir.path;
  LibreOffice engine(settings, runner);
  const auto jobs = MakeJobs(dir.path, count);
  // As in the other benchmark, the first start happens outside the timed loop, so the two compare
  // fairly.
  engine.convertToPdf(jobs.front().source, dir.path / "warm.pdf");
  for (auto _ : state) {
    // The whole list goes into a single call, which reports one result for each job.
    for (bool done : engine.convertToPdf(jobs)) {
      if (!done) {
        state.SkipWithError("a conversion failed");
      }
    }
  }
  Report(state, count);
}

// The work happens in child processes, whose CPU time this process would not show, so wall-clock
// time is measured.
BENCHMARK(OneStartPerFile)->Arg(1)->Arg(8)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneStartForAll)->Arg(1)->Arg(8)->Arg(32)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
