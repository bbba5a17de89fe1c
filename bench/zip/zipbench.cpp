// Packs and extracts a generated tree (300 files, 300 MB: half text, half already compressed
// random bytes) with our ZIP component and with Info-ZIP's zip -P / unzip -P in the same run.
// Each run is a child process, so its time and peak memory are its own.

#include "benchtree.h"
#include "platform/zip/ziparchive.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using corvane::ZipArchive;
using namespace corvane::bench;

namespace {

const std::string kPassword = "Pqrc%{hvxw}%571MNTYA**..======gf424";
void Row(const char* what, const Measure& m, double mb)
{
  std::printf("%-34s %7.2f s %8.1f MB/s  peak %7.1f MB  %s\n", what, m.seconds, mb / m.seconds, m.peakMb,
              m.ok ? "" : "FAILED");
}

} // namespace

bool RunShape(const fs::path& base, Shape shape)
{
  const int kFiles = shape.files;
  const size_t kFileSize = shape.fileSize;
  fs::remove_all(base);
  fs::path tree = base / "tree";
  fs::create_directories(tree);
  std::printf("generating %d files of %zu bytes under %s\n", kFiles, kFileSize, tree.c_str());
  std::vector<std::string> names = MakeTree(tree, shape);
  const double mb = static_cast<double>(TreeBytes(tree)) / 1e6;

  fs::path ours = base / "ours.eps", theirs = base / "theirs.zip";
  auto packOursWith = [&](unsigned threads, const fs::path& out) {
    return InChild([&, threads] {
      ZipArchive zip;
      zip.password = kPassword;
      zip.baseDir = tree;
      zip.threads = threads;
      corvane::ZipResult r = zip.addFiles(out, names);
      return r.ok() && r.entryCount == names.size() ? 0 : 1;
    });
  };
  Measure packOurs = packOursWith(0, ours);
  Measure packOne = packOursWith(1, base / "ours-1.eps");
  Measure packZip = Program({"zip", "-q", "-r", "-P", kPassword, theirs.string(), "."}, tree);

  auto extractOurs = [&](unsigned threads, const fs::path& into) {
    fs::create_directories(into);
    return InChild([&, threads] {
      ZipArchive zip;
      zip.password = kPassword;
      zip.baseDir = into;
      zip.threads = threads;
      corvane::ZipResult r = zip.extractAll(ours);
      return r.ok() && r.entryCount == names.size() ? 0 : 1;
    });
  };
  Measure extractParallel = extractOurs(0, base / "x-ours");
  Measure extractOne = extractOurs(1, base / "x-ours-1");
  fs::create_directories(base / "x-unzip");
  Measure extractUnzip = Program({"unzip", "-q", "-P", kPassword, ours.string(), "-d", (base / "x-unzip").string()}, base);
  Measure verify = InChild([&] {
    return corvane::VerifyZipArchive(ours, kPassword, names).ok() ? 0 : 1;
  });

  std::printf("\n%.0f MB in %d files; archives: ours %.1f MB, zip %.1f MB; %u cores\n", mb, kFiles,
              static_cast<double>(fs::file_size(ours)) / 1e6, static_cast<double>(fs::file_size(theirs)) / 1e6,
              std::thread::hardware_concurrency());
  Row("pack, ours (parallel)", packOurs, mb);
  Row("pack, ours (one writer)", packOne, mb);
  Row("pack, zip -r -P", packZip, mb);
  Row("extract, ours (parallel)", extractParallel, mb);
  Row("extract, ours (one reader)", extractOne, mb);
  Row("extract, unzip -P (our archive)", extractUnzip, mb);
  Row("read-back check, ours", verify, mb);
  std::printf("\npack time zip/ours: %.2f (one writer: %.2f)   extract time unzip/ours: %.2f (one reader: %.2f)\n",
              packZip.seconds / packOurs.seconds, packZip.seconds / packOne.seconds, extractUnzip.seconds / extractParallel.seconds,
              extractUnzip.seconds / extractOne.seconds);
  fs::remove_all(base);
  std::printf("\n");
  return packOurs.ok && packOne.ok && packZip.ok && extractParallel.ok && extractOne.ok && extractUnzip.ok && verify.ok ? 0 : 1;
}

int main(int argc, char** argv)
{
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("corvane-zipbench-" + std::to_string(getpid()));
  bool big = RunShape(base, {300, 1 << 20});
  bool small = RunShape(base, {5000, 4 << 10});
  return big && small ? 0 : 1;
}
