// The open of a large tender against a plain extraction of the same archive. The tender holds
// the generated tree of the archive benchmarks (300 files of 1 MB: half text, half already
// compressed), every file listed in filelist.xml so the open's scan looks at each, a small
// project data file and a work log. Each run is a child process with a fresh work folder.

#include "app/projectopen.h"
#include "support/quietopenhost.h"
#include "benchtree.h"
#include "core/settings.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::bench;

// Answers every question No and shows nothing.
class SilentPrompts : public Prompts {
public:
  void message(const std::string& text, const std::string&, PromptIcon) override
  {
    // The message text is the one trace of why an open failed, so it goes to stderr instead of
    // being dropped.
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  bool ask(const std::string&, const std::string&) override { return false; }
  PromptAnswer askYesNoCancel(const std::string&, const std::string&) override { return PromptAnswer::No; }
  void notice(const std::string&) override {}
  void waitBox(const std::string&) override {}
  void hideWait() override {}
  // The open asks for its file here, so `file` has to be set before the action runs.
  std::optional<std::string> chooseOpenFile(const std::string&) override { return file; }
  std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
  void pumpEvents() override {}
  std::string file;
};

void WriteText(const fs::path& file, const std::string& text)
{
  std::ofstream(file, std::ios::binary) << text;
}

} // namespace

int main(int argc, char** argv)
{
  const fs::path base = argc > 1 ? fs::path(argv[1])
                                 : fs::temp_directory_path() / ("corvane-openbench-" + std::to_string(getpid()));
  // The folder is emptied first and removed at the end, so one passed as an argument must not hold
  // anything of value.
  fs::remove_all(base);
  const fs::path tree = base / "tree";
  fs::create_directories(tree);
  std::printf("generating 300 files of 1 MB under %s\n", tree.c_str());
  // The returned names are used twice: for the entries of filelist.xml and for the list of files
  // to pack.
  std::vector<std::string> names = MakeTree(tree, {300, 1 << 20});
  std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ANNEX><FILE WJM=\"BENCH-1.xml\" WJLB=\"1\"/>";
  for (const std::string& name : names)
    list += "<FILE WJM=\"" + name + "\" WJLB=\"16\"/>";
  WriteText(tree / "filelist.xml", list + "</ANNEX>\n");
  // The file name has to match the first entry of filelist.xml, and the version equals the
  // exeVersion given to the opener below.
  WriteText(tree / "BENCH-1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROJECT><ID>B</ID><ZBBH>BENCH-1</ZBBH>"
                                  "<HASKEY>0</HASKEY><PACKAGES><PACKAGE><ID>1</ID><BBH>01</BBH></PACKAGE></PACKAGES>"
                                  "<DIRECTORIES/><VERSION><EXE_VERSION>1.0.0.0</EXE_VERSION></VERSION></PROJECT>\n");
  WriteText(tree / "TBWorkList.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TBWORK/>\n");
  // Inserted after the list was built, so the three control files are packed, at the front,
  // without getting WJLB 16 entries. The count printed later is therefore 303.
  names.insert(names.begin(), {"filelist.xml", "BENCH-1.xml", "TBWorkList.xml"});
  // Measured while the tree still exists; it is the uncompressed size, and both rates below are
  // computed from it.
  const double mb = static_cast<double>(TreeBytes(tree)) / 1e6;

  const std::string password = ArchivePassword();
  const fs::path tender = base / "bench.eps";
  {
    // The inner scope ends the archive object before the tree is deleted and the tender is opened.
    ZipArchive zip;
    zip.password = password;
    zip.baseDir = tree;
    if (!zip.addFiles(tender, names).ok()) {
      std::fprintf(stderr, "openbench: packing the tender failed\n");
      return 1;
    }
  }
  // From here on the tender is the one source of the data, and the disk space is free for the
  // extractions.
  fs::remove_all(tree);

  // The session lives in the child and disappears with it. The parent learns the outcome from the
  // returned 0 or 1, besides the time and the peak memory.
  const Measure open = InChild([&] {
    const fs::path temp = base / "tmp";
    fs::create_directories(temp);
    SilentPrompts prompts;
    prompts.file = tender.string();
    // The prompts, window, session and services are declared before the opener that uses them, so
    // they are destroyed after it.
    testing::QuietOpenHost window;
    ProjectSession session;
    OpenServices services;
    services.prompts = &prompts;
    services.tempDir = temp;
    services.exeVersion = "1.0.0.0";
    services.archivePassword = password;
    services.readIdentifiers = [] { return model::PcIdentifiers{}; };
    ProjectOpener opener(session, window, services);
    opener.act_openfielExecute(OpenRequest{});
    return session.ProjectOpened ? 0 : 1;
  });
  // Clears a bench.bak beside the tender before the second measurement; remove does nothing if
  // there is none.
  fs::remove(tender.parent_path() / "bench.bak");
  fs::create_directories(base / "x-unzip");
  // Extracts into its own empty folder, so unzip has no existing files to ask about.
  const Measure unzip = Program({"unzip", "-q", "-P", password, tender.string(), "-d", (base / "x-unzip").string()}, base);

  std::printf("\n%.0f MB in %zu files, archive %.1f MB, %u cores\n", mb, names.size(),
              static_cast<double>(fs::file_size(tender)) / 1e6, std::thread::hardware_concurrency());
  // The rate is uncompressed megabytes per second, so a better compression ratio does not lower it
  // by itself.
  std::printf("%-28s %7.2f s %8.1f MB/s  peak %7.1f MB  %s\n", "open (act_openfielExecute)", open.seconds,
              mb / open.seconds, open.peakMb, open.ok ? "" : "FAILED");
  std::printf("%-28s %7.2f s %8.1f MB/s  peak %7.1f MB  %s\n", "unzip -P", unzip.seconds, mb / unzip.seconds,
              unzip.peakMb, unzip.ok ? "" : "FAILED");
  std::printf("\nopen time / unzip time: %.2f\n\n", open.seconds / unzip.seconds);
  fs::remove_all(base);
  // Both runs have to succeed, since the ratio means nothing when one of them stopped early.
  return open.ok && unzip.ok ? 0 : 1;
}
