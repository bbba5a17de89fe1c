// The save of a large tender: the "~" backup (a hard link), the three XML files, the pack under
// the archive password, the read-back check, the flush and the rename, the ".bak" refresh. Measured
// over a project file that already holds the tree (a second save, as the person makes them),
// against Info-ZIP packing the same tree, each in its own child process. Then the save of a
// tender of 70,000 small listed files against the open of the same tender: the work a save does
// per listed file must stay proportional to the open's.

#include "app/projectopen.h"
#include "app/projectsave.h"
#include "benchtree.h"
#include "core/settings.h"
#include "support/quietopenhost.h"
#include "model/annex.h"
#include "model/project.h"
#include "model/tbwork.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::bench;

namespace {

class QuietPrompts : public Prompts {
public:
  void message(const std::string& text, const std::string&, PromptIcon) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool ask(const std::string&, const std::string&) override { return true; }
  PromptAnswer askYesNoCancel(const std::string&, const std::string&) override { return PromptAnswer::Yes; }
  void notice(const std::string&) override {}
  void waitBox(const std::string&) override {}
  void hideWait() override {}
  std::optional<std::string> chooseOpenFile(const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
  void pumpEvents() override {}
};

class QuietWindow : public SaveWindow {
public:
  bool FisLocked() const override { return locked; }
  void setFisLocked(bool value) override { locked = value; }
  bool FnrChanged() const override { return changed; }
  void setFnrChanged(bool value) override { changed = value; }
  bool FjdnrChange() const override { return false; }
  void LeavePage() override {}
  void SaveContentForm(const std::string&, const std::string&) override {}
  bool EditorPageWithTree() const override { return false; }
  void RebuildEntryFormIfEmpty() override {}
  void BeginBusyCursor() override {}
  void EndBusyCursor() override {}
  bool locked = false;
  bool changed = true;
};

// The session of an opened tender whose list names every generated file as a tender attachment
// (a kind the file list rebuild keeps).
void OpenSession(ProjectSession& s, const fs::path& work, const fs::path& projectFile, const std::vector<std::string>& names)
{
  s.ProjectFileName = projectFile;
  s.ProjectDir = work;
  s.FileListFile = work / "filelist.xml";
  s.DataXmlFile = work / "bench.xml";
  s.TbWorkListFile = work / "TBWorkList.xml";
  std::ofstream(s.DataXmlFile) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROJECT><ID>bench</ID><XMMC>bench</XMMC></PROJECT>\n";
  s.CurProject = model::LoadPROJECT(s.DataXmlFile);
  s.CurTbWork = model::NewTBWORK();
  s.CurTbWork.setXMBH("bench");
  s.CurAnnex = model::NewANNEX();
  model::XMLFILE_ data = s.CurAnnex.Add();
  data.setWJM("bench.xml");
  data.setWJLB(1);
  for (const std::string& n : names) {
    model::XMLFILE_ f = s.CurAnnex.Add();
    f.setWJM(n);
    f.setWJLB(20);
  }
}

int Save(const fs::path& work, const fs::path& projectFile, const std::vector<std::string>& names)
{
  ProjectSession session;
  OpenSession(session, work, projectFile, names);
  QuietWindow window;
  QuietPrompts prompts;
  ProjectSaver saver(session, window, prompts);
  return saver.act_savefileExecute(SaveSender::None) == SaveOutcome::Saved ? 0 : 1;
}

// Opens `tender` with the open command into a fresh temporary folder under `base`.
int Open(const fs::path& base, const fs::path& tender)
{
  class SilentPrompts : public QuietPrompts {
  public:
    bool ask(const std::string&, const std::string&) override { return false; }
    PromptAnswer askYesNoCancel(const std::string&, const std::string&) override { return PromptAnswer::No; }
    std::optional<std::string> chooseOpenFile(const std::string&) override { return file; }
    std::string file;
  };
  const fs::path temp = base / "open-tmp";
  fs::create_directories(temp);
  SilentPrompts prompts;
  prompts.file = tender.string();
  testing::QuietOpenHost window;
  ProjectSession session;
  OpenServices services;
  services.prompts = &prompts;
  services.tempDir = temp;
  services.exeVersion = "1.0.0.0";
  services.archivePassword = ArchivePassword();
  services.readIdentifiers = [] { return model::PcIdentifiers{}; };
  ProjectOpener opener(session, window, services);
  opener.act_openfielExecute(OpenRequest{});
  return session.ProjectOpened ? 0 : 1;
}

// A tender of `files` small listed files (tender attachments) beside its data file and work log,
// packed as the open reads it; returns the listed names.
std::vector<std::string> MakeSmallFileTender(const fs::path& tree, const fs::path& tender, int files)
{
  std::vector<std::string> names = MakeTree(tree, {files, 256});
  std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ANNEX><FILE WJM=\"bench.xml\" WJLB=\"1\"/>";
  for (const std::string& name : names)
    list += "<FILE WJM=\"" + name + "\" WJLB=\"20\"/>";
  std::ofstream(tree / "filelist.xml") << list << "</ANNEX>\n";
  std::ofstream(tree / "bench.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROJECT><ID>bench</ID><ZBBH>BENCH</ZBBH>"
                                       "<HASKEY>0</HASKEY><PACKAGES><PACKAGE><ID>1</ID><BBH>01</BBH></PACKAGE></PACKAGES>"
                                       "<DIRECTORIES/><VERSION><EXE_VERSION>1.0.0.0</EXE_VERSION></VERSION></PROJECT>\n";
  std::ofstream(tree / "TBWorkList.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TBWORK/>\n";
  std::vector<std::string> packed = names;
  packed.insert(packed.begin(), {"filelist.xml", "bench.xml", "TBWorkList.xml"});
  ZipArchive zip;
  zip.password = ArchivePassword();
  zip.baseDir = tree;
  if (!zip.addFiles(tender, packed).ok())
    std::fprintf(stderr, "savebench: packing the small-file tender failed\n");
  return names;
}

void Row(const char* what, const Measure& m, double mb)
{
  std::printf("%-34s %7.2f s %8.1f MB/s  peak %7.1f MB  %s\n", what, m.seconds, mb / m.seconds, m.peakMb,
              m.ok ? "" : "FAILED");
}

} // namespace

int main(int argc, char** argv)
{
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("corvane-savebench-" + std::to_string(getpid()));
  fs::remove_all(base);
  const fs::path work = base / "work";
  fs::create_directories(work);
  std::printf("generating 300 files of 1 MB under %s\n", work.c_str());
  const std::vector<std::string> names = MakeTree(work, {300, 1 << 20});
  const double mb = static_cast<double>(TreeBytes(work)) / 1e6;
  const fs::path projectFile = base / "bench.eps";
  std::ofstream(projectFile) << "placeholder";

  Measure first = InChild([&] { return Save(work, projectFile, names); });
  Measure second = InChild([&] { return Save(work, projectFile, names); });
  const std::string password = ArchivePassword();
  Measure zip = Program({"zip", "-q", "-r", "-P", password, (base / "zip.zip").string(), "."}, work);

  std::printf("\n%.0f MB in %zu files; project file %.1f MB, zip %.1f MB\n", mb, names.size(),
              static_cast<double>(fs::file_size(projectFile)) / 1e6, static_cast<double>(fs::file_size(base / "zip.zip")) / 1e6);
  Row("save over a small project file", first, mb);
  Row("save over the full project file", second, mb);
  Row("zip -r -P", zip, mb);
  std::printf("\nsave time / zip time: %.2f (first save %.2f)\n", second.seconds / zip.seconds, first.seconds / zip.seconds);

  constexpr int kSmallFiles = 70000;
  std::printf("\ngenerating %d listed files of 256 bytes\n", kSmallFiles);
  const fs::path smallTree = base / "small";
  const fs::path smallTender = base / "small.eps";
  const std::vector<std::string> smallNames = MakeSmallFileTender(smallTree, smallTender, kSmallFiles);
  const double smallMb = static_cast<double>(TreeBytes(smallTree)) / 1e6;
  Measure open = InChild([&] { return Open(base, smallTender); });
  Measure smallSave = InChild([&] { return Save(smallTree, smallTender, smallNames); });
  std::printf("\n%d listed files, %.1f MB; project file %.1f MB\n", kSmallFiles, smallMb,
              static_cast<double>(fs::file_size(smallTender)) / 1e6);
  Row("open of the tender", open, smallMb);
  Row("save of the same tender", smallSave, smallMb);
  std::printf("\nsave time / open time: %.2f\n", smallSave.seconds / open.seconds);
  fs::remove_all(base);
  return first.ok && second.ok && zip.ok && open.ok && smallSave.ok ? 0 : 1;
}
