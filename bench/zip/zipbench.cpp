// Packs and extracts a generated tree (300 files, 300 MB: half text, half already compressed
// random bytes) with our ZIP component and with Info-ZIP's zip -P / unzip -P in the same run.
// Then two hostile shapes: 1,000 entries deep down a chain of folders (500, 1,000 and 2,000
// deep: the time must grow with the depth, not with its square), and 100,000 one-byte entries
// read by one reader and by eight (eight must not be slower than one). Each run is a child
// process, so its time and peak memory are its own.

#include "benchtree.h"
#include "platform/zip/ziparchive.h"

#include <archive.h>
#include <archive_entry.h>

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

// One password for both sides, because unzip has to open the archives written here and by our
// component.
const std::string kPassword = "Pqrc%{hvxw}%571MNTYA**..======gf424";
// `mb` is the size of the unpacked tree, not of the archive, so rates stay comparable when the
// archives differ in size.
void Row(const char* what, const Measure& m, double mb)
{
  std::printf("%-34s %7.2f s %8.1f MB/s  peak %7.1f MB  %s\n", what, m.seconds, mb / m.seconds, m.peakMb,
              m.ok ? "" : "FAILED");
}

// Writes `entries` (name, data) as an archive encrypted under the password, with libarchive's
// writer straight from memory: the deep names cannot be made as files on disk to pack.
bool WriteArchive(const fs::path& out, const std::vector<std::pair<std::string, std::string>>& entries)
{
  archive* a = archive_write_new();
  // The format comes first because the option applies to the chosen format, and all settings
  // precede the open. The && chain stops at the first failure. zipcrypt is the traditional ZIP
  // encryption, which Info-ZIP's unzip can read.
  bool ok = a && archive_write_set_format_zip(a) == ARCHIVE_OK &&
            archive_write_set_options(a, "zip:encryption=zipcrypt") == ARCHIVE_OK &&
            archive_write_set_passphrase(a, kPassword.c_str()) == ARCHIVE_OK &&
            archive_write_open_filename(a, out.c_str()) == ARCHIVE_OK;
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, entries[i].first.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(entries[i].second.size()));
    // Entries are stored uncompressed, so extraction time reflects the work per entry and not
    // decompression.
    archive_write_zip_set_compression_store(a);
    // A short write counts as a failure too, since the returned count must equal the data size.
    ok = archive_write_header(a, e) == ARCHIVE_OK &&
         archive_write_data(a, entries[i].second.data(), entries[i].second.size()) ==
             static_cast<la_ssize_t>(entries[i].second.size());
    archive_entry_free(e);
  }
  // Closing writes the central directory, so its result matters as well. `ok` stands last so that
  // the archive is closed even after an earlier error.
  ok = a && archive_write_close(a) == ARCHIVE_OK && ok;
  if (a)
    archive_write_free(a);
  return ok;
}

// Times one extraction into an empty folder. `threads` of 0 leaves the number of readers to the
// component. Clearing the folder before and after happens outside the child and is not measured.
Measure ExtractWith(const fs::path& archive, const fs::path& into, unsigned threads, size_t expected)
{
  fs::remove_all(into);
  fs::create_directories(into);
  Measure m = InChild([&] {
    ZipArchive zip;
    zip.password = kPassword;
    zip.baseDir = into;
    zip.threads = threads;
    corvane::ZipResult r = zip.extractAll(archive);
    if (!r.ok())
      std::fprintf(stderr, "extract: %s %s\n", r.entry.c_str(), r.message.c_str());
    // The count check turns an extraction that reports success but handled fewer entries into a
    // failure.
    return r.ok() && r.entryCount == expected ? 0 : 1;
  });
  fs::remove_all(into);
  return m;
}

void CountRow(const char* what, const Measure& m, size_t entries)
{
  std::printf("%-44s %7.2f s %9.0f entries/s  peak %7.1f MB  %s\n", what, m.seconds,
              static_cast<double>(entries) / m.seconds, m.peakMb, m.ok ? "" : "FAILED");
}

// 1,000 entries at the bottom of one chain of `depth` folders.
bool RunDeep(const fs::path& base)
{
  fs::remove_all(base);
  fs::create_directories(base);
  bool ok = true;
  double previous = 0;
  std::printf("1,000 entries of 100 bytes, deep down one chain of folders\n");
  for (int depth : {500, 1000, 2000}) {
    // Builds "d0/d1/d2/" and so on. 500 levels make 2,390 characters (10 names of 3, 90 of 4, 400
    // of 5, slashes included) and 1,000 levels make 4,890, beyond Linux's usual path limit of
    // 4,096.
    std::string folder;
    for (int k = 0; k < depth; ++k)
      folder += "d" + std::to_string(k) + "/";
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 1000; ++i)
      entries.emplace_back(folder + "file" + std::to_string(i) + ".txt", std::string(100, static_cast<char>('a' + i % 26)));
    fs::path archive = base / ("deep-" + std::to_string(depth) + ".eps");
    if (!WriteArchive(archive, entries)) {
      std::printf("cannot write %s\n", archive.c_str());
      return false;
    }
    Measure parallel = ExtractWith(archive, base / "x", 0, entries.size());
    Measure eight = ExtractWith(archive, base / "x", 8, entries.size());
    std::string label = "extract, " + std::to_string(depth) + " folders deep";
    CountRow(label.c_str(), parallel, entries.size());
    CountRow((label + ", eight readers").c_str(), eight, entries.size());
    // The first depth has nothing to compare with. After that each depth doubles the last, so 0.4
    // s followed by 0.8 s prints 2.00.
    if (previous > 0)
      std::printf("%-44s %7.2f (2 when linear, 4 when quadratic)\n", "  time against half the depth", parallel.seconds / previous);
    previous = parallel.seconds;
    ok = ok && parallel.ok && eight.ok;
    fs::remove(archive);
  }
  std::printf("\n");
  return ok;
}

// 100,000 one-byte entries in 100 folders.
bool RunMany(const fs::path& base)
{
  fs::remove_all(base);
  fs::create_directories(base);
  const size_t kEntries = 100000;
  std::vector<std::pair<std::string, std::string>> entries;
  // Entry 12345 becomes dir45/f12345.txt; each folder receives 1,000 files.
  for (size_t i = 0; i < kEntries; ++i)
    entries.emplace_back("dir" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt", std::string(1, 'x'));
  fs::path archive = base / "many.eps";
  if (!WriteArchive(archive, entries)) {
    std::printf("cannot write %s\n", archive.c_str());
    return false;
  }
  std::printf("100,000 one-byte entries in 100 folders\n");
  Measure one = ExtractWith(archive, base / "x", 1, kEntries);
  Measure eight = ExtractWith(archive, base / "x", 8, kEntries);
  Measure chosen = ExtractWith(archive, base / "x", 0, kEntries);
  // ExtractWith removed this folder after its last run, so it is made again for unzip.
  fs::create_directories(base / "x");
  Measure unzip = Program({"unzip", "-q", "-P", kPassword, archive.string(), "-d", (base / "x").string()}, base);
  CountRow("extract, ours (one reader)", one, kEntries);
  CountRow("extract, ours (eight readers)", eight, kEntries);
  CountRow("extract, ours (as many as it chooses)", chosen, kEntries);
  CountRow("extract, unzip -P", unzip, kEntries);
  std::printf("eight readers against one: %.2f (at most 1.00)\n\n", eight.seconds / one.seconds);
  fs::remove_all(base);
  // The unzip run and the ratio are shown for comparison only; our three extractions decide the
  // result.
  return one.ok && eight.ok && chosen.ok;
}

} // namespace

// Packs one generated tree with both tools, then extracts and verifies our archive. `base` is
// wiped at the start and the end, so shapes can follow one another in the same folder.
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

  // The archives lie beside the tree, not in it, so zip packing "." does not pick them up.
  fs::path ours = base / "ours.eps", theirs = base / "theirs.zip";
  // The lambda captures `threads` by value and the rest by reference, which is sound because
  // InChild waits for the child before it returns.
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
  // Goes to a file of its own, so that `ours` stays the archive which every later extraction and
  // the check read.
  Measure packOne = packOursWith(1, base / "ours-1.eps");
  Measure packZip = Program({"zip", "-q", "-r", "-P", kPassword, theirs.string(), "."}, tree);

  auto extractOurs = [&](unsigned threads, const fs::path& into) {
    // The folder is made before the child starts, and each call gets a different one, so no
    // extraction meets files from the last.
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
  // unzip reads our archive, not zip's, so this run also shows that another tool can open what we
  // pack.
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
  // Each ratio puts the other tool's time on top, so above 1 means ours is faster: 6 s for zip
  // against 2 s for ours prints 3.00.
  std::printf("\npack time zip/ours: %.2f (one writer: %.2f)   extract time unzip/ours: %.2f (one reader: %.2f)\n",
              packZip.seconds / packOurs.seconds, packZip.seconds / packOne.seconds, extractUnzip.seconds / extractParallel.seconds,
              extractUnzip.seconds / extractOne.seconds);
  // Has to follow the report, which still reads the archive sizes from disk.
  fs::remove_all(base);
  std::printf("\n");
  return packOurs.ok && packOne.ok && packZip.ok && extractParallel.ok && extractOne.ok && extractUnzip.ok && verify.ok;
}

int main(int argc, char** argv)
{
  // Whatever folder is named here gets deleted, first by each shape and again at the end, so it
  // must not hold anything worth keeping.
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("corvane-zipbench-" + std::to_string(getpid()));
  // 300 files of 1,048,576 bytes make about 315 MB; the second shape, 5,000 files of 4,096 bytes,
  // makes about 20 MB and weighs the cost per file more. Each result has its own variable, so a
  // failed shape does not keep the later ones from running.
  bool big = RunShape(base, {300, 1 << 20});
  bool small = RunShape(base, {5000, 4 << 10});
  bool deep = RunDeep(base);
  bool many = RunMany(base);
  fs::remove_all(base);
  return big && small && deep && many ? 0 : 1;
}
