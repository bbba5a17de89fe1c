// The project save over the sample tender, checked from outside: the archive is read back with
// Info-ZIP, the project file and its backups are compared byte for byte.

#include "savefixture.h"

#include "core/encoding.h"
#include "model/tbwork.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Empty lines are dropped, so the size of the result is the number of names a tool printed.
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

// Gives SFXY as text. An unknown ID gives "?", so a package that has gone missing matches neither
// "0" nor "1" in a check.
std::string Package(const model::XMLPROJECT& project, const std::string& id)
{
  for (model::XMLPACKAGE p : project.PACKAGES())
    if (p.ID() == id)
      return std::to_string(p.SFXY());
  return "?";
}

// The entries the saved archive must hold: filelist.xml, the list's files as it stands in the
// work folder after the save (a tender document known only by its address and absent is not
// packed), the work log.
std::vector<std::string> ExpectedEntries(const ProjectSession& session)
{
  // The order matters, since the round trip test compares this list with the archive's entries one
  // by one.
  std::vector<std::string> names{"filelist.xml"};
  for (model::XMLFILE_ f : model::LoadANNEX(session.FileListFile)) {
    std::string wjm = f.WJM();
    // A file is left out only when all three hold: kind 0, a download address, and no file in the
    // work folder. Any other missing file stays in the list.
    if (f.WJLB() == 0 && !f.XZDZ().empty() && !fs::exists(session.ProjectDir / wjm))
      continue;
    // A name listed twice keeps its first place and is not added again.
    if (std::find(names.begin(), names.end(), wjm) == names.end())
      names.push_back(wjm);
  }
  names.push_back("TBWorkList.xml");
  return names;
}

// Saves a changed package choice, then checks the outcome in three ways: the messages and window
// state, the archive as Info-ZIP reads it, and the project as a second session opens it.
TEST(ProjectSave, RoundTripThroughAnIndependentReader)
{
  SavedProject p;
  const std::string before = ReadBytes(p.projectFile);
  // pkg02 starts unselected, so the "1" found after reopening can only come from this save.
  ASSERT_EQ(Package(p.session.CurProject, "pkg02"), "0");
  SelectPackages(p.session.CurProject, {"pkg01", "pkg02"});

  EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), SaveOutcome::Saved);

  EXPECT_FALSE(ReadBytes(p.projectFile) == before);
  EXPECT_EQ(p.prompts.of("notice").size(), 1u);
  EXPECT_EQ(p.prompts.of("notice").at(0).text, "保存成功!");
  EXPECT_TRUE(p.prompts.of("message").empty()) << p.prompts.of("message").at(0).text;
  EXPECT_FALSE(p.window.changed);
  EXPECT_FALSE(p.window.locked);
  EXPECT_EQ(p.window.busy, 0);
  EXPECT_TRUE(IsLockedByOther(p.projectFile)) << "the project file is locked again";

  // The backups: ".bak" equals the new project file, no "~" copy and no temporary archive left.
  const fs::path bak = p.folder / "江城 医院.v2.bak";
  EXPECT_TRUE(ReadBytes(bak) == ReadBytes(p.projectFile));
  EXPECT_EQ(FolderListing(p.folder.path()), (std::vector<std::string>{"江城 医院.v2.bak", "江城 医院.v2.eps"}));

  // Info-ZIP: the entry order (names in CP936), every entry encrypted, every content equal.
  const std::vector<std::string> expected = ExpectedEntries(p.session);
  std::vector<std::string> expectedAnsi;
  for (const std::string& n : expected)
    expectedAnsi.push_back(Utf8ToAnsi(n));
  std::string listing;
  // Mode -Z1 prints bare entry names one to a line, in archive order, which allows a direct
  // comparison of the two lists.
  ASSERT_EQ(RunTool({"unzip", "-Z1", p.projectFile.string()}, &listing), 0);
  EXPECT_EQ(Lines(listing), expectedAnsi);
  ASSERT_EQ(RunTool({"zipinfo", "-s", p.projectFile.string()}, &listing), 0);
  int entries = 0;
  for (const std::string& line : Lines(listing)) {
    std::istringstream fields(line);
    std::string mode, version, os, size, kind;
    // The listing also has a heading and a totals line. Only lines with at least five fields whose
    // first begins like a file mode, "-" or "d", count as entries.
    if (!(fields >> mode >> version >> os >> size >> kind) || (mode[0] != '-' && mode[0] != 'd'))
      continue;
    ++entries;
    // zipinfo marks text and binary entries with "t" and "b" and writes the letter as a capital
    // when the entry is encrypted.
    EXPECT_TRUE(kind[0] == 'T' || kind[0] == 'B') << "not encrypted: " << line;
  }
  // Without this count, a listing in which no line was recognised would pass the loop above with
  // nothing checked.
  EXPECT_EQ(entries, static_cast<int>(expected.size()));
  const fs::path out = p.folder / "unzipped";
  ASSERT_EQ(RunTool({"unzip", "-q", "-P", ArchivePassword(), p.projectFile.string(), "-d", out.string()}), 0);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    // The two sides go by different names: the unzipped file has the CP936 bytes stored in the
    // archive, the work folder has the UTF-8 name.
    const std::string unzipped = ReadBytes(out / expectedAnsi[i]);
    EXPECT_FALSE(unzipped.empty());
    EXPECT_TRUE(unzipped == ReadBytes(p.session.ProjectDir / expected[i]));
  }

  // Reopened (the first run has ended): the package choice is there, and so is the work item of
  // the first opening, before the one the reopening records.
  p.session.ProjectFileLock.CloseFileLock();
  // The first session's lock is released before this point, because the second session opens the
  // same project file.
  ProjectSession reopened;
  FakePrompts openPrompts;
  TempDir temp;
  ASSERT_TRUE(OpenProject(p.projectFile, temp.path(), reopened, openPrompts));
  EXPECT_TRUE(openPrompts.of("ask").empty()) << "the project file opens without the backup";
  EXPECT_EQ(Package(reopened.CurProject, "pkg02"), "1");
  ASSERT_EQ(reopened.CurTbWork.WORKITEM().Count(), p.workItemsAtOpen + 1);
  // Reopening adds one item at the end, so the first opening's item keeps its index. If there was
  // 1 item at the first open there are now 2, and that item is at index 0.
  model::XMLTBWORK_WORKITEM first = reopened.CurTbWork.WORKITEM()[p.workItemsAtOpen - 1];
  EXPECT_EQ(first.SXH(), p.session.CurWorkItem.SXH());
  EXPECT_EQ(first.TIME(), "20260301090507");
  EXPECT_EQ(first.PARAMETERS().CPUID(), p.session.CurWorkItem.PARAMETERS().CPUID());
}

TEST(ProjectSave, PostedEntriesWithoutTheirFileSave)
{
  // A document entry and a source client entry whose file was never chosen: the save packs the
  // project and its file list names no file without a name.
  SavedProject p;
  model::XMLPOST post = Directory(p.session.CurProject, "d03").CONTENTS()[0].POSTDATA().Add();
  post.setID("c0301");
  post.setBBH("pkg01");
  // Both kinds get an empty value, which is how an entry looks before a file is chosen for it.
  for (const char* kind : {"7", "17"}) {
    model::XMLXXNR item = post.XXNRS().Add();
    item.setNRLB(kind);
    item.setNRZ("");
  }
  EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), SaveOutcome::Saved);
  EXPECT_TRUE(p.prompts.of("message").empty()) << p.prompts.of("message").at(0).text;
  for (model::XMLFILE_ f : model::LoadANNEX(p.session.FileListFile))
    EXPECT_NE(f.WJM(), "") << "kind " << f.WJLB();
  std::string listing;
  ASSERT_EQ(RunTool({"unzip", "-Z1", p.projectFile.string()}, &listing), 0);
  // Only the number of entries is compared here. Their names and order are the round trip test's
  // business.
  EXPECT_EQ(Lines(listing).size(), ExpectedEntries(p.session).size());
}

TEST(ProjectSave, SavingTwiceKeepsTheBackupEqualToTheProjectFile)
{
  SavedProject p;
  // The package choice changes between the rounds, so a backup left over from the first save would
  // differ from the second project file.
  for (const char* pkgs : {"pkg02", "pkg01"}) {
    SCOPED_TRACE(pkgs);
    SelectPackages(p.session.CurProject, {pkgs});
    ASSERT_EQ(p.saver.act_savefileExecute(SaveSender::None), SaveOutcome::Saved);
    EXPECT_TRUE(ReadBytes(p.folder / "江城 医院.v2.bak") == ReadBytes(p.projectFile));
    EXPECT_FALSE(fs::exists(p.folder / "~江城 医院.v2.bak"));
  }
  EXPECT_TRUE(p.prompts.of("notice").empty()) << "a direct save shows no notice";
}

// A writer that packs the first `n` names and then fails, or reports success for them only,
// or reports success for a damaged archive.
enum class Fault { FailAfter, ShortButOk, Damaged };
ArchiveWriter FaultyWriter(Fault fault, size_t n)
{
  return [fault, n](ZipArchive& zip, const fs::path& archive, const std::vector<std::string>& names) {
    // The count is capped at the number of names, so a larger n packs them all and does not run
    // past the end.
    std::vector<std::string> first(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(n, names.size())));
    // Damaged packs every name and ignores n, so the list of entries is complete and the fault
    // lies in the bytes alone.
    ZipResult r = zip.addFiles(archive, fault == Fault::Damaged ? names : first);
    if (fault == Fault::FailAfter) {
      r.error = ZipError::WriteFailed;
      r.message = "injected fault";
    } else if (fault == Fault::Damaged) {
      // Opening for input and output keeps the existing content, where output alone would empty
      // the file. Only the three bytes from offset 200 on are overwritten.
      std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(200);
      f.put('\x5a').put('\x5a').put('\x5a');
    }
    return r;
  };
}

// Each row opens a new project, breaks one thing, and expects the save to fail with the project
// file unchanged. It then repairs the fault and saves again with the same saver, which shows that
// the failure left nothing behind that blocks or spoils the next save.
TEST(ProjectSave, AFailedSaveLeavesTheProjectFileAsItWasAndTheNextGoodSaveCleansUp)
{
  // A tender attachment: a kind the file list rebuild keeps, so the list still names it.
  const std::string listed = "zbwj/附件1-技术参数要求.pdf";
  // breakIt runs after the project is open, and repair must undo exactly what it did, or the
  // second save of the row would fail as well.
  struct Case {
    const char* name;
    std::function<void(SavedProject&)> breakIt;
    std::function<void(SavedProject&)> repair;
    bool fileBox; // the per-file box is shown
  };
  const Case cases[] = {
      {"a listed file removed",
       [&](SavedProject& p) { fs::rename(p.session.ProjectDir / listed, p.folder / "aside"); },
       [&](SavedProject& p) { fs::rename(p.folder / "aside", p.session.ProjectDir / listed); }, true},
      {"a listed name that is a folder",
       [&](SavedProject& p) {
         // The name still exists after this, but as a folder, so a test for existence alone would
         // not notice the fault.
         fs::rename(p.session.ProjectDir / listed, p.folder / "aside");
         fs::create_directory(p.session.ProjectDir / listed);
       },
       [&](SavedProject& p) {
         fs::remove(p.session.ProjectDir / listed);
         fs::rename(p.folder / "aside", p.session.ProjectDir / listed);
       }, true},
      {"a listed name leaving the work folder",
       [&](SavedProject& p) {
         // The entry goes into the open file list and points one level above the work folder,
         // where the loop below puts a real file.
         model::XMLFILE_ f = p.session.CurAnnex.Add();
         f.setWJM("../aside.txt");
         f.setWJLB(3);
       },
       [&](SavedProject& p) {
         // Deleting entry i moves the next one into its place. The i-- cancels the loop's ++i so
         // that this entry is looked at too.
         for (int i = 0; i < p.session.CurAnnex.Count(); ++i)
           if (p.session.CurAnnex.Items(i).WJM() == "../aside.txt")
             p.session.CurAnnex.Delete(i--);
       }, true},
      {"the writer fails after 3 entries",
       [](SavedProject& p) { p.saver.writeArchive = FaultyWriter(Fault::FailAfter, 3); },
       [](SavedProject& p) { p.saver.writeArchive = nullptr; }, false},
      {"the writer reports success for 5 entries",
       [](SavedProject& p) { p.saver.writeArchive = FaultyWriter(Fault::ShortButOk, 5); },
       [](SavedProject& p) { p.saver.writeArchive = nullptr; }, false},
      {"the writer reports success for a damaged archive",
       [](SavedProject& p) { p.saver.writeArchive = FaultyWriter(Fault::Damaged, 0); },
       [](SavedProject& p) { p.saver.writeArchive = nullptr; }, false},
      {"the work log cannot be written",
       [](SavedProject& p) {
         // A folder with something in it takes the log's path. It can be neither opened as a file
         // nor replaced by renaming a file over it.
         fs::rename(p.session.TbWorkListFile, p.folder / "aside");
         fs::create_directories(p.session.TbWorkListFile / "x");
       },
       [](SavedProject& p) {
         // The folder is not empty, so it takes remove_all to clear the path before the log can go
         // back.
         fs::remove_all(p.session.TbWorkListFile);
         fs::rename(p.folder / "aside", p.session.TbWorkListFile);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedProject p;
    // The outside file really exists, so the row with "../aside.txt" fails because of where the
    // name leads and not because the file is absent.
    std::ofstream(p.session.ProjectDir.parent_path() / "aside.txt") << "outside";
    // These bytes are read before anything is changed. The project file and both backup copies are
    // held against them after the failed save.
    const std::string before = ReadBytes(p.projectFile);
    SelectPackages(p.session.CurProject, {"pkg01", "pkg02"});
    c.breakIt(p);

    EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), SaveOutcome::Failed);
    EXPECT_TRUE(ReadBytes(p.projectFile) == before);
    // The failed save leaves its "~" copy of the old project file in place. The good save further
    // down removes it.
    EXPECT_TRUE(ReadBytes(p.folder / "~江城 医院.v2.bak") == before);
    EXPECT_TRUE(ReadBytes(p.folder / "江城 医院.v2.bak") == before) << "only a good save refreshes the backup copy";
    EXPECT_FALSE(fs::exists(PackTempFileName(p.projectFile)));
    ASSERT_EQ(p.prompts.of("notice").size(), 1u);
    EXPECT_EQ(p.prompts.of("notice").at(0).text, "保存失败！!");
    bool box = false;
    // Only the start of the text is compared, because a part that differs by row follows the
    // bracket. The box belongs to the three rows in which a listed file cannot be packed. The
    // writer faults and the work log row must not show it.
    for (const PromptEvent& m : p.prompts.of("message"))
      box = box || (m.text.rfind("打开文件失败！文件被占用！\r\n[", 0) == 0 && m.caption == "提示");
    EXPECT_EQ(box, c.fileBox);
    EXPECT_TRUE(p.window.changed) << "closing must still ask";
    EXPECT_FALSE(p.window.locked);
    EXPECT_TRUE(IsLockedByOther(p.projectFile));

    c.repair(p);
    // Without clearing the events, the first notice found below would still be the one of the
    // failed save.
    p.prompts.events.clear();
    EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), SaveOutcome::Saved);
    EXPECT_EQ(p.prompts.of("notice").at(0).text, "保存成功!");
    EXPECT_FALSE(fs::exists(p.folder / "~江城 医院.v2.bak"));
    EXPECT_TRUE(ReadBytes(p.folder / "江城 医院.v2.bak") == ReadBytes(p.projectFile));
    EXPECT_FALSE(p.window.changed);
  }
}

// Takes all permissions from one packed file and expects the save to fail with the project file
// unchanged.
TEST(ProjectSave, AnUnreadableFileFailsThePack)
{
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads a file of mode 000";
  SavedProject p;
  const std::string before = ReadBytes(p.projectFile);
  const fs::path file = p.session.ProjectDir / "resources/tb/965C163DCB8248808D046FA997E600BD.pdf";
  // The mode changes only after the project is open, so the failure falls in the save and not in
  // the opening.
  fs::permissions(file, fs::perms::none);
  EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), SaveOutcome::Failed);
  // The mode is put back straight after the save, before the checks, so a failing check cannot
  // leave the file unreadable.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(ReadBytes(p.projectFile) == before);
  EXPECT_EQ(p.prompts.of("notice").at(0).text, "保存失败！!");
}

// Restores a folder's mode when the test ends, so the test folder can be removed.
struct ModeBack {
  fs::path path;
  fs::perms perms;
  ~ModeBack() { fs::permissions(path, perms); }
};

TEST(ProjectSave, ASaveThatCannotReplaceTheProjectFileWritesNothingAndSaysWhy)
{
  // Root passes every permission check of the kernel; for root the save goes by the write
  // bits (none set: read-only), so these rows hold for root as for anyone.
  const std::string eps = "江城 医院.v2.eps";
  // One row is one obstacle. It is set up either before the open, which may then warn, or after
  // it, when only the save can notice. The remaining fields say what the save must return and
  // show, and which names the project folder must hold afterwards.
  struct Row {
    const char* name;
    std::function<void(const fs::path& projectFile)> beforeOpen;   // before the open
    std::function<void(SavedProject&, std::vector<int>& fds)> breakIt; // after it
    SaveOutcome outcome;
    bool warnedAtOpen;
    std::function<std::string(SavedProject&)> text; // the message of the save
    PromptIcon icon;
    std::vector<std::string> listing; // the project folder afterwards
  };
  const std::vector<std::string> untouched = {"江城 医院.v2.bak", eps};
  // The text starts with the closing quotation mark because each row puts the opening words and
  // the path in front of it.
  const std::string readOnly = "”或它所在的文件夹不能写入，无法保存。请让该文件和文件夹可以写入后再保存，"
                               "或把招标文件复制到可以写入的文件夹后再打开。";
  const Row rows[] = {
      {"another Corvane holds the project file", {},
       [](SavedProject& p, std::vector<int>& fds) {
         // A second open description of the file stands for another Corvane holding the project.
         int other = ::open(p.projectFile.c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_GE(other, 0);
         // The descriptor is recorded before the lock is tried, so the test closes it even when
         // that assertion fails.
         fds.push_back(other);
         p.session.ProjectFileLock.CloseFileLock();
         // A flock lock belongs to the open file description, so this one stands in the way of the
         // session even within one process. The session's own lock is released first, or this
         // request, which does not wait, would fail.
         ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
       },
       SaveOutcome::Refused, false,
       [](SavedProject& p) {
         return "招标文件“" + p.projectFile.string() + "”已在另一个投标文件制作工具中打开，无法保存。请先关闭另一个程序，再保存。";
       },
       PromptIcon::Warning, untouched},
      {"the project file is read-only (mode 0444)",
       [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
       {}, SaveOutcome::Refused, true, [&](SavedProject& p) { return "招标文件“" + p.projectFile.string() + readOnly; },
       PromptIcon::Warning, untouched},
      {"the project folder is read-only (mode 0555)", {},
       [](SavedProject& p, std::vector<int>&) {
         // In a folder of mode 0555 existing files can still be written, but none can be created,
         // renamed or removed. The mode is set after the open, so the open gives no warning and
         // the save is the first to meet it.
         fs::permissions(p.folder.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
       },
       SaveOutcome::Refused, false, [&](SavedProject& p) { return "招标文件“" + p.projectFile.string() + readOnly; },
       PromptIcon::Warning, untouched},
      {"the \"~\" copy cannot be made", {},
       [](SavedProject& p, std::vector<int>&) {
         // The copy's own temporary name is taken by a folder that cannot be removed.
         fs::create_directories(p.folder / "~江城 医院.v2.bak.tmp" / "x");
       },
       SaveOutcome::BackupError, false,
       [](SavedProject& p) {
         // The message names the "~" copy itself, although the name that is taken is the one with
         // ".tmp" added. That folder is still there in the expected listing.
         return "无法创建备份文件“" + (p.folder / "~江城 医院.v2.bak").string() + "”：同名的文件或文件夹已存在，文件没有保存。";
       },
       PromptIcon::Error, {"~江城 医院.v2.bak.tmp", "江城 医院.v2.bak", eps}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SavedProject p(eps, row.beforeOpen);
    // Declared after the project so that it is destroyed first: the folder gets its mode back
    // before the project's own clean-up has to remove files from it.
    ModeBack folderMode{p.folder.path(), fs::status(p.folder.path()).permissions()};
    // What the open showed, and what the save shows: (text, caption) in order.
    using Shown = std::vector<std::pair<std::string, std::string>>;
    // Keeps the text and caption of each message in order, so one comparison also catches an extra
    // or a missing message.
    auto shown = [](const FakePrompts& prompts) {
      Shown out;
      for (const PromptEvent& e : prompts.of("message"))
        out.emplace_back(e.text, e.caption);
      return out;
    };
    const Shown warning = {{"招标文件“" + p.projectFile.string() +
                                "”或它所在的文件夹不能写入，修改的内容无法保存到这里。请把招标文件复制到可以写入的文件夹后再打开。",
                            "提示"}};
    EXPECT_EQ(shown(p.openPrompts), row.warnedAtOpen ? warning : Shown{});
    const std::string before = ReadBytes(p.projectFile);
    // The package choice below changes the model in memory only. If the data file still has these
    // bytes afterwards, the save stopped before it wrote that choice to the work folder.
    const std::string data = ReadBytes(p.session.DataXmlFile);
    const fs::perms mode = fs::status(p.projectFile).permissions();
    SelectPackages(p.session.CurProject, {"pkg01", "pkg02"});
    std::vector<int> fds;
    // The read-only file row has no step after the open, and calling an empty std::function would
    // throw.
    if (row.breakIt)
      row.breakIt(p, fds);

    EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), row.outcome);
    // The descriptors stay open until the save has returned, since closing one also gives up the
    // lock held through it.
    for (int fd : fds)
      ::close(fd);
    EXPECT_TRUE(ReadBytes(p.projectFile) == before);
    EXPECT_EQ(fs::status(p.projectFile).permissions(), mode);
    EXPECT_TRUE(ReadBytes(p.session.DataXmlFile) == data) << "nothing was written";
    EXPECT_EQ(FolderListing(p.folder.path()), row.listing);
    EXPECT_EQ(shown(p.prompts), (Shown{{row.text(p), "提示"}}));
    // A failed EXPECT does not end the test, so the list is checked again before its first element
    // is used.
    if (!p.prompts.of("message").empty()) {
      EXPECT_EQ(p.prompts.of("message")[0].icon, row.icon);
    }
    std::vector<std::string> notices;
    for (const PromptEvent& e : p.prompts.of("notice"))
      notices.push_back(e.text);
    EXPECT_EQ(notices, (std::vector<std::string>{"保存失败！!"}));
    EXPECT_TRUE(p.window.changed) << "closing must still ask";
    EXPECT_FALSE(p.window.locked);
    EXPECT_EQ(p.window.busy, 0);
    // The lock is taken again (it opens the file for writing; the other Corvane keeps it).
    if (fds.empty() && (geteuid() == 0 || (mode & fs::perms::owner_write) != fs::perms::none)) {
      // The row with another holder never gets here, as its descriptor is in fds. The row of mode
      // 0444 gets here for root alone.
      EXPECT_TRUE(IsLockedByOther(p.projectFile));
    }
  }
}

// A link to the project file is saved through: the target gets the new archive and keeps its
// mode, the link stays a link, the backups are made beside the target.
TEST(ProjectSave, SavesThroughALinkAndKeepsThePermissionBits)
{
  struct Row {
    const char* name;
    bool linked;
    fs::perms mode;
  };
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  const Row rows[] = {
      {"a plain file of mode 0640", false, rw | fs::perms::group_read},
      {"a link to a file of mode 0600", true, rw},
      {"a link to a file of mode 0664", true, rw | fs::perms::group_read | fs::perms::group_write | fs::perms::others_read},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The callback fills this in while the project is being built, before the open, so it is set
    // by the time the constructor returns.
    fs::path target;
    SavedProject p("江城 医院.v2.eps", [&](const fs::path& file) {
      target = file;
      if (row.linked) {
        target = file.parent_path() / "真实" / "目标.eps";
        fs::create_directories(target.parent_path());
        fs::rename(file, target);
        // The link text is relative and resolves from the folder the link is in, not from the
        // current directory. The same text is read back after the save.
        fs::create_symlink("真实/目标.eps", file);
      }
      fs::permissions(target, row.mode);
    });
    EXPECT_TRUE(p.openPrompts.of("message").empty());
    // stem() drops only the last extension: "目标.eps" gives "目标.bak" and "江城 医院.v2.eps" gives "江城
    // 医院.v2.bak".
    const fs::path targetBak = target.parent_path() / (target.stem().string() + ".bak");
    EXPECT_TRUE(ReadBytes(targetBak) == ReadBytes(target)) << "the open made the backup copy beside the target";
    const std::string before = ReadBytes(target);
    SelectPackages(p.session.CurProject, {"pkg01", "pkg02"});

    EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), SaveOutcome::Saved);
    EXPECT_TRUE(p.prompts.of("message").empty()) << p.prompts.of("message").at(0).text;
    EXPECT_FALSE(ReadBytes(target) == before);
    EXPECT_EQ(RunTool({"unzip", "-tqq", "-P", ArchivePassword(), target.string()}), 0) << "the new archive reads back";
    // A new file does not get such bits by itself. With a umask of 022, for example, a file
    // created with 0666 ends as 0644, so mode 0664 survives only if the save carries it over.
    EXPECT_EQ(fs::status(target).permissions(), row.mode);
    EXPECT_TRUE(ReadBytes(targetBak) == ReadBytes(target));
    EXPECT_TRUE(IsLockedByOther(target));
    if (row.linked) {
      EXPECT_TRUE(fs::is_symlink(p.projectFile)) << "the link stays a link";
      if (fs::is_symlink(p.projectFile)) {
        EXPECT_EQ(fs::read_symlink(p.projectFile), fs::path("真实/目标.eps"));
      }
      // No backup may appear beside the link. The folder with the link holds just the link and the
      // target's folder.
      EXPECT_EQ(FolderListing(p.folder.path()), (std::vector<std::string>{"江城 医院.v2.eps", "真实"}));
      EXPECT_EQ(FolderListing(target.parent_path()), (std::vector<std::string>{"目标.bak", "目标.eps"}));
    } else {
      EXPECT_EQ(FolderListing(p.folder.path()), (std::vector<std::string>{"江城 医院.v2.bak", "江城 医院.v2.eps"}));
    }
  }
}

// A save called while another is running must return Skipped with no prompt, no call to the window
// and no change in the project folder.
TEST(ProjectSave, ASaveWhileLockedReturnsAtOnceAndTouchesNothing)
{
  SavedProject p;
  p.window.locked = true;
  // With a form waiting, a save that went past the lock check would write it and leave a trace in
  // window.calls.
  p.window.formPending = true;
  const std::string before = ReadBytes(p.projectFile);
  EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), SaveOutcome::Skipped);
  EXPECT_TRUE(p.prompts.events.empty());
  EXPECT_TRUE(p.window.calls.empty());
  // The skipped save must not clear the flag, which belongs to the save already running.
  EXPECT_TRUE(p.window.locked);
  EXPECT_TRUE(ReadBytes(p.projectFile) == before);
  EXPECT_EQ(FolderListing(p.folder.path()), (std::vector<std::string>{"江城 医院.v2.bak", "江城 医院.v2.eps"}));
}

// Checks the exact order of the window calls and wait texts for two senders, then reopens the
// saved file to see that the form's edit is in it.
TEST(ProjectSave, ThePendingEntryFormIsWrittenFirstAndTheNoticeFollowsTheSender)
{
  struct Case {
    const char* name;
    SaveSender sender;
    bool editor;
    std::vector<std::string> calls;
    std::vector<std::string> waits;
  };
  // The two rows differ in one call: the entry form is rebuilt only on the editor page. In both,
  // the lock flag is set before anything else and cleared last, after the changed flag.
  const Case cases[] = {
      {"the save button on the editor page", SaveSender::Command, true,
       {"FisLocked=1", "LeavePage", "SaveContentForm dir7 pkg02", "RebuildEntryFormIfEmpty", "FnrChanged=0", "FisLocked=0"},
       {"正在备份，请稍候...", "正在保存文件信息，请稍候..."}},
      {"a generation on another page", SaveSender::None, false,
       {"FisLocked=1", "LeavePage", "SaveContentForm dir7 pkg02", "FnrChanged=0", "FisLocked=0"},
       {"正在备份，请稍候...", "正在保存文件信息，请稍候..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedProject p;
    p.session.CurrentDirId = "dir7";
    p.session.CurrentPkgId = "pkg02";
    p.window.formPending = true;
    p.window.editorWithTree = c.editor;
    // The edit is made inside the form's callback, so it reaches the archive only if the form is
    // written before the project is packed.
    p.window.onSaveContentForm = [&] { SelectPackages(p.session.CurProject, {"pkg02"}); };

    EXPECT_EQ(p.saver.act_savefileExecute(c.sender), SaveOutcome::Saved);
    EXPECT_EQ(p.window.calls, c.calls);
    std::vector<std::string> waits;
    for (const PromptEvent& e : p.prompts.of("waitBox"))
      waits.push_back(e.text);
    EXPECT_EQ(waits, c.waits);
    // Only a save by command tells the person that it succeeded. Other senders get the wait texts
    // but no notice.
    EXPECT_EQ(p.prompts.of("notice").size(), c.sender == SaveSender::Command ? 1u : 0u);
    EXPECT_EQ(p.prompts.events.back().kind, "hideWait") << "the wait box is gone at the end";
    p.session.ProjectFileLock.CloseFileLock();
    ProjectSession reopened;
    FakePrompts openPrompts;
    TempDir temp;
    ASSERT_TRUE(OpenProject(p.projectFile, temp.path(), reopened, openPrompts));
    EXPECT_EQ(Package(reopened.CurProject, "pkg02"), "1") << "the form's edit is in the saved file";
    EXPECT_EQ(Package(reopened.CurProject, "pkg01"), "0");
  }
}

// An exception from the entry form must end in a Failed result with one message, not leave the
// saver, and the project file must stay as it was.
TEST(ProjectSave, AnEntryFormThatFailsToSaveFailsTheSaveAndFreesTheNextOne)
{
  SavedProject p;
  const std::string before = ReadBytes(p.projectFile);
  p.window.formPending = true;
  p.window.onSaveContentForm = [] { throw std::runtime_error("the form cannot be read"); };

  EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), SaveOutcome::Failed);
  ASSERT_EQ(p.prompts.of("message").size(), 1u);
  // The detail stays in the log; the person reads which file was not saved.
  EXPECT_EQ(p.prompts.of("message").at(0).text, "保存招标文件“" + p.projectFile.string() + "”时出错，文件没有保存。");
  EXPECT_EQ(p.prompts.of("message").at(0).caption, "提示");
  EXPECT_EQ(p.prompts.of("notice").at(0).text, "保存失败！!");
  EXPECT_TRUE(ReadBytes(p.projectFile) == before);
  EXPECT_FALSE(p.window.locked) << "a later save must not be turned away";
  EXPECT_TRUE(p.window.changed);
  EXPECT_EQ(p.window.busy, 0);
  EXPECT_TRUE(IsLockedByOther(p.projectFile)) << "the lock was never released";

  // The same saver is used again without the failing callback, which shows that the exception left
  // no state that turns later saves away.
  p.window.onSaveContentForm = nullptr;
  EXPECT_EQ(p.saver.act_savefileExecute(SaveSender::Command), SaveOutcome::Saved);
}

TEST(ProjectSave, BackupNames)
{
  struct Case {
    const char* project;
    const char* backup;
    const char* temporary;
  };
  // Only the last extension of the file name is replaced, whatever its case. A name without one,
  // which includes ".eps", gets ".bak" added. Dots in folder names do not count, and the "~" goes
  // before the file name, not before the path.
  const Case cases[] = {
      {"/d/a.eps", "/d/a.bak", "/d/~a.bak"},
      {"/d/a.b.eps", "/d/a.b.bak", "/d/~a.b.bak"},
      {"/d/noext", "/d/noext.bak", "/d/~noext.bak"},
      {"/d.x/y.z/投标 文件.EPS", "/d.x/y.z/投标 文件.bak", "/d.x/y.z/~投标 文件.bak"},
      {"/d/.eps", "/d/.eps.bak", "/d/~.eps.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    EXPECT_EQ(BackupFileFor(c.project).string(), c.backup);
    EXPECT_EQ(TempBackupFileName(c.project).string(), c.temporary);
  }
}

// Builds file lists by hand and checks the names chosen for the archive, with no project opened
// and no archive written.
TEST(ProjectSave, ArchiveNamesListEachFileOnceAndLeaveOutDownloadOnlyDocuments)
{
  TempDir work;
  // Of the names in the rows, only this document and the work log exist on disk, so every other
  // listed file counts as absent.
  WriteBytes(work / "zbwj/here.pdf", "pdf");
  WriteBytes(work / "TBWorkList.xml", "<TBWORK/>");
  struct File {
    const char* wjm;
    const char* wjlb;
    const char* xzdz;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    bool workLog;
    std::vector<std::string> names;
  };
  // Names are compared without regard to case, slash direction or a leading "./", so the three
  // spellings of a/b.png give one entry, spelled as the first. An absent document is left out only
  // when it has kind 0 and an address: the fifth row lacks one of the two in each file, and both
  // names stay.
  const Case cases[] = {
      {"list order, the work log last", {{"d.xml", "1", ""}, {"a\\b.png", "2", ""}}, true,
       {"filelist.xml", "d.xml", "a/b.png", "TBWorkList.xml"}},
      {"the same file under two kinds and spellings", {{"a/b.png", "2", ""}, {"A\\B.PNG", "16", ""}, {"./a/b.png", "7", ""}}, false,
       {"filelist.xml", "a/b.png"}},
      {"the file list and the work log listed as files", {{"filelist.xml", "3", ""}, {"TBWorkList.xml", "3", ""}}, true,
       {"filelist.xml", "TBWorkList.xml"}},
      {"a download-only tender document absent", {{"zbwj/gone.pdf", "0", "https://x/gone.pdf"}, {"zbwj/here.pdf", "0", "https://x/h.pdf"}}, false,
       {"filelist.xml", "zbwj/here.pdf"}},
      {"missing files without a download address stay", {{"zbwj/gone.pdf", "0", ""}, {"gone.png", "2", "https://x"}}, false,
       {"filelist.xml", "zbwj/gone.pdf", "gone.png"}},
      {"a refused name stays as given", {{"../x.pdf", "2", ""}}, false, {"filelist.xml", "../x.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectSession s;
    s.ProjectDir = work.path();
    s.FileListFile = work / "filelist.xml";
    // Without a work log the path points to a file that does not exist, and the log's name must
    // then be missing from the result.
    s.TbWorkListFile = c.workLog ? work / "TBWorkList.xml" : work / "missing.xml";
    s.CurAnnex = model::NewANNEX();
    for (const File& f : c.files) {
      // The attributes are written to the raw node, so a file without an address really has no
      // XZDZ attribute rather than an empty one.
      pugi::xml_node node = s.CurAnnex.raw().append_child("FILE");
      node.append_attribute("WJM") = f.wjm;
      node.append_attribute("WJLB") = f.wjlb;
      if (*f.xzdz)
        node.append_attribute("XZDZ") = f.xzdz;
    }
    // Taken before the names are read, so a reader that filled in missing attributes or entries
    // would show as a difference below.
    const std::string xml = s.CurAnnex.Xml();
    EXPECT_EQ(ProjectArchiveNames(s), c.names);
    EXPECT_EQ(s.CurAnnex.Xml(), xml) << "reading the list adds nothing to it";
  }
}

} // namespace
} // namespace corvane::testing
