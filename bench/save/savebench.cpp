// The save of a large tender: the "~" backup (a hard link), the three XML files, the pack under
// the archive password, the read-back check, the flush and the rename, the ".bak" refresh. Measured
// over a project file that already holds the tree (a second save, as the person makes them),
// against Info-ZIP packing the same tree, each in its own child process.

#include "app/projectsave.h"
#include "benchtree.h"
#include "core/settings.h"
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
  std::optional<std::string> chooseSaveFile(const std::string&) override { return std::nullopt; }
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
  fs::remove_all(base);
  return first.ok && second.ok && zip.ok ? 0 : 1;
}
