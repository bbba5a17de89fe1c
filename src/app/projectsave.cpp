#include "app/projectsave.h"

#include "app/projectfile.h"
#include "core/log4me.h"
#include "core/settings.h"
#include "core/textfile.h"
#include "core/workpath.h"
#include "model/annex.h"
#include "project/annexfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <set>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// True when another process holds the lock an open project keeps on its file. Our own lock is
// released for the duration of the save, so it never counts here.
bool HeldByAnotherProcess(const fs::path& file)
{
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd); // closing drops the probe's own lock
  return held;
}

std::string LowerAscii(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The name with "/" separators and without "." components, or nullopt when the resolver
// refuses it.
std::optional<std::string> NormalName(std::string_view name)
{
  auto parts = SplitRelativeName(name);
  if (!parts)
    return std::nullopt;
  std::string joined;
  for (size_t i = 0; i < parts->size(); ++i)
    joined += (i ? "/" : "") + (*parts)[i];
  return joined;
}

std::error_code Errno() { return {errno, std::generic_category()}; }

std::error_code SyncPath(const fs::path& path, bool folder)
{
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0)
    return Errno();
  std::error_code ec;
  if (::fsync(fd) != 0)
    ec = Errno();
  ::close(fd);
  return ec;
}

fs::path FolderOf(const fs::path& file)
{
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Copies the rest of `in` into `out`: copy_file_range while the kernel takes it, read and
// write where it does not (another file system, one without the call).
std::error_code CopyContent(int in, int out)
{
  bool kernel = true;
  std::vector<char> buffer;
  for (;;) {
    if (kernel) {
      ssize_t put = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (put > 0)
        continue;
      if (put == 0)
        return {};
      if (errno == EINTR)
        continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
        return Errno();
      kernel = false; // nothing was copied by the failed call: go on from the same offsets
      buffer.resize(1 << 20);
    }
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return Errno();
    if (got == 0)
      return {};
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        return Errno();
      done += put;
    }
  }
}

} // namespace

std::string SaveReadOnlyText(const fs::path& projectFile)
{
  return "招标文件" + Quoted(projectFile.string()) +
         "或它所在的文件夹不能写入，无法保存。请让该文件和文件夹可以写入后再保存，"
         "或把招标文件复制到可以写入的文件夹后再打开。";
}

std::string SaveHeldElsewhereText(const fs::path& projectFile)
{
  return "招标文件" + Quoted(projectFile.string()) +
         "已在另一个投标文件制作工具中打开，无法保存。请先关闭另一个程序，再保存。";
}

std::string SaveBackupFailedText(const fs::path& tempBackup, const std::error_code& error)
{
  return "无法创建备份文件" + Quoted(tempBackup.string()) + "：" + ChineseSystemErrorText(error) + "，文件没有保存。";
}

std::string SaveWriteFailedText(const fs::path& projectFile, const std::error_code& error)
{
  return "无法保存招标文件" + Quoted(projectFile.string()) + "：" + ChineseSystemErrorText(error) + "。";
}

std::string SaveUnexpectedErrorText(const fs::path& projectFile)
{
  return "保存招标文件" + Quoted(projectFile.string()) + "时出错，文件没有保存。";
}

fs::path TempBackupFileName(const fs::path& projectFile)
{
  return projectFile.parent_path() / ("~" + BackupFileFor(projectFile).filename().string());
}

fs::path PackTempFileName(const fs::path& projectFile)
{
  return projectFile.parent_path() / ("~" + projectFile.filename().string() + ".tmp");
}

std::error_code CopyFileDurably(const fs::path& from, const fs::path& to)
{
  const fs::path temp = to.string() + ".tmp";
  std::error_code ec;
  fs::remove(temp, ec);
  ec.clear();
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return Errno();
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) { // only a regular file is copied
    ec = S_ISREG(st.st_mode) ? Errno() : std::error_code(EINVAL, std::generic_category());
    ::close(in);
    return ec;
  }
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ec = Errno();
    ::close(in);
    return ec;
  }
  ec = CopyContent(in, out);
  if (!ec && ::fchmod(out, st.st_mode & 07777) != 0)
    ec = Errno();
  if (!ec && ::fsync(out) != 0)
    ec = Errno();
  if (::close(out) != 0 && !ec)
    ec = Errno();
  ::close(in);
  if (!ec && ::rename(temp.c_str(), to.c_str()) != 0)
    ec = Errno();
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return ec;
  }
  SyncPath(FolderOf(to), true); // the copy is whole either way; a folder that cannot sync is not an error
  return {};
}

std::error_code LinkOrCopyFile(const fs::path& from, const fs::path& to)
{
  const fs::path temp = to.string() + ".tmp";
  std::error_code ignored;
  fs::remove(temp, ignored);
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if (::rename(temp.c_str(), to.c_str()) == 0)
      return {};
    const std::error_code ec = Errno();
    ::unlink(temp.c_str());
    return ec;
  }
  // FAT file systems and some shares have no hard links; a taken temporary name fails the copy
  // the same way.
  return CopyFileDurably(from, to);
}

std::vector<std::string> ProjectArchiveNames(const ProjectSession& session)
{
  std::vector<std::string> names;
  std::set<std::string> seen;
  auto add = [&](const std::string& name) {
    std::optional<std::string> normal = NormalName(name);
    // A refused name stays as it is, so the pack fails on it rather than leave it out.
    const std::string& listed = normal ? *normal : name;
    if (seen.insert(LowerAscii(listed)).second)
      names.push_back(listed);
  };
  add(session.FileListFile.filename().string());
  for (model::XMLFILE_ file : session.CurAnnex) {
    const pugi::xml_node raw = file.raw();
    const std::string wjm = raw.attribute("WJM").as_string();
    if (file.WJLB() == model::FileKind::TenderDocument && *raw.attribute("XZDZ").as_string() != '\0' &&
        !FindWorkFile(session.ProjectDir, wjm))
      continue; // known only by its download address: nothing to pack
    add(wjm);
  }
  if (!session.TbWorkListFile.empty() && fs::is_regular_file(session.TbWorkListFile))
    add(session.TbWorkListFile.filename().string());
  return names;
}

ProjectSaver::ProjectSaver(ProjectSession& session, SaveWindow& window, Prompts& prompts)
    : password(ArchivePassword()), session_(session), window_(window), prompts_(prompts)
{
}

void ProjectSaver::log(std::string_view text) const
{
  if (logError)
    logError(text);
  else
    LogInfo(text);
}

bool ProjectSaver::PackProjectFile(const fs::path& archiveFile, int mode)
{
  packFailure_ = PackFailure::Other;
  packError_.clear();
  if (mode != 0)
    return false;
  const std::vector<std::string> names = ProjectArchiveNames(session_);
  const fs::path onDisk = ProjectFileOnDisk(archiveFile);
  const fs::path temp = PackTempFileName(onDisk);
  std::error_code ec;
  if (fs::remove(temp, ec); ec)
    throw std::system_error(ec, temp.string());

  ZipArchive zip;
  zip.tag = 1;
  zip.password = password;
  zip.baseDir = session_.ProjectDir;
  zip.nameCharset = nameCharset;
  // The main window's handlers: progress keeps the window answering, and a file that cannot be
  // packed shows its box and stops the pack.
  ArchiveHandlers handlers(prompts_, taskbar);
  handlers.log = [this](std::string_view text) { log(text); };
  // The new archive itself cannot be made (the disk is full, the folder refuses it): no entry
  // is to blame, the save's own message names the project file.
  handlers.attach(zip, temp, [this](int, int nativeError, const std::string&) {
    packFailure_ = PackFailure::ArchiveFile;
    packError_ = std::error_code(nativeError != 0 ? nativeError : EIO, std::generic_category());
  });

  auto fail = [&](const std::string& why) {
    log("save: " + why);
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  };
  ZipResult written = writeArchive ? writeArchive(zip, temp, names) : zip.addFiles(temp, names);
  if (!written.ok())
    return fail("packing failed at \"" + written.entry + "\": " + written.message);
  if (zip.tag != 1 || written.entryCount != names.size())
    return fail("the archive holds " + std::to_string(written.entryCount) + " entries of " + std::to_string(names.size()));
  // Read every entry back before the archive may replace the project file.
  ZipResult verified = VerifyZipArchive(temp, password, names);
  if (!verified.ok() || verified.entryCount != names.size())
    return fail("the new archive does not read back at \"" + verified.entry + "\": " + verified.message);
  // The permission bits of the file it replaces (and its owner and group where we may set
  // them), so a save does not widen or narrow who may read the tender.
  struct stat old{};
  if (::stat(onDisk.c_str(), &old) == 0) {
    struct stat made{};
    if (::stat(temp.c_str(), &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::chown(temp.c_str(), old.st_uid, old.st_gid) != 0)
      log("save: the new archive keeps its own owner: " + Errno().message());
    if (::chmod(temp.c_str(), old.st_mode & 07777) != 0) // a file system without modes: nothing to keep
      log("save: the new archive keeps its own permissions: " + Errno().message());
  }
  if (std::error_code sync = SyncPath(temp, false))
    return fail("the new archive cannot be flushed: " + sync.message());
  // Another Corvane that has the same project open holds its lock; replacing the file under
  // it would silently drop one of the two suppliers' edits at its next save.
  if (HeldByAnotherProcess(onDisk)) {
    packFailure_ = PackFailure::HeldElsewhere;
    return fail("the project file is open in another Corvane");
  }
  if (::rename(temp.c_str(), onDisk.c_str()) != 0)
    return fail("the new archive cannot replace the project file: " + Errno().message());
  if (std::error_code sync = SyncPath(FolderOf(onDisk), true))
    log("save: the project folder cannot be flushed: " + sync.message());
  packFailure_ = PackFailure::None;
  return true;
}

SaveOutcome ProjectSaver::act_savefileExecute(SaveSender sender)
{
  // 1. One save at a time; a second one (a click during the wait box, a generation) returns.
  if (window_.FisLocked())
    return SaveOutcome::Skipped;
  window_.setFisLocked(true);

  SaveOutcome outcome = SaveOutcome::NoProject;
  bool unlocked = false;
  bool busy = false;
  bool editorWithTree = false;
  // 5. The final step always runs. It is set up before the entry form is written (steps 2-4),
  // so a form that fails to save cannot leave FisLocked set and turn every later save away.
  struct FinalStep {
    ProjectSaver& saver;
    SaveOutcome& outcome;
    bool& unlocked;
    bool& busy;
    ~FinalStep()
    {
      if (unlocked && saver.session_.ProjectFileLock.OpenFileLock(saver.session_.ProjectFileName))
        saver.log("save: the project file could not be locked again");
      saver.prompts_.hideWait();
      if (outcome == SaveOutcome::Saved || outcome == SaveOutcome::NoProject)
        saver.window_.setFnrChanged(false);
      if (busy)
        saver.window_.EndBusyCursor();
      saver.window_.setFisLocked(false);
    }
  } finalStep{*this, outcome, unlocked, busy};

  try {
    // 2-4. The shown entry form goes into the model first.
    prompts_.hideWait();
    window_.LeavePage();
    editorWithTree = window_.EditorPageWithTree();
    if (window_.FjdnrChange())
      window_.SaveContentForm(session_.CurrentDirId, session_.CurrentPkgId);
    // 6-8. The temporary backup of the project file as it is now.
    window_.BeginBusyCursor();
    busy = true;
    prompts_.waitBox(kSaveBackupWaitText);
    session_.ProjectFileLock.CloseFileLock();
    unlocked = true;
    // Nothing is written for a file that cannot be replaced where it is: a read-only tender
    // would otherwise be replaced all the same (a rename needs only the folder), and one that
    // another Corvane holds would lose that one's edits at its next save.
    const fs::path onDisk = ProjectFileOnDisk(session_.ProjectFileName);
    if (WritabilityOf(onDisk) != Writability::Writable) {
      outcome = SaveOutcome::Refused;
      log("save: the project file or its folder cannot be written: " + onDisk.string());
      refuse(SaveReadOnlyText(session_.ProjectFileName), PromptIcon::Warning, sender);
      return outcome;
    }
    if (HeldByAnotherProcess(onDisk)) {
      outcome = SaveOutcome::Refused;
      log("save: the project file is open in another Corvane: " + onDisk.string());
      refuse(SaveHeldElsewhereText(session_.ProjectFileName), PromptIcon::Warning, sender);
      return outcome;
    }
    // 8. The project file is never written in place, so a second name keeps its old bytes.
    const fs::path tempBackup = TempBackupFileName(onDisk);
    if (std::error_code ec = LinkOrCopyFile(onDisk, tempBackup)) {
      outcome = SaveOutcome::BackupError;
      log("save: the backup copy " + tempBackup.string() + " failed: " + ec.message());
      refuse(SaveBackupFailedText(tempBackup, ec), PromptIcon::Error, sender);
      return outcome;
    }
    // 9-10.
    prompts_.waitBox(kSaveInfoWaitText);
    if (session_.CurProject) {
      outcome = saveStep10(sender) ? SaveOutcome::Saved : SaveOutcome::Failed;
      // 10.7: the lock is taken again by the final step.
    }
  } catch (const std::exception& e) {
    if (outcome == SaveOutcome::NoProject)
      outcome = SaveOutcome::Failed;
    // The detail is English and may name the private temporary folder: it goes to the log.
    log(std::string("save: ") + e.what());
    if (const auto* system = dynamic_cast<const std::system_error*>(&e))
      refuse(SaveWriteFailedText(session_.ProjectFileName, system->code()), PromptIcon::Error, sender);
    else
      refuse(SaveUnexpectedErrorText(session_.ProjectFileName), PromptIcon::Error, sender);
  }
  // 11. Back on the editor page, the entry form is built again if the save emptied it.
  if (editorWithTree)
    window_.RebuildEntryFormIfEmpty();
  return outcome;
}

void ProjectSaver::refuse(const std::string& text, PromptIcon icon, SaveSender sender)
{
  prompts_.hideWait();
  prompts_.message(text, kSaveCaption, icon);
  if (sender == SaveSender::Command)
    prompts_.notice(kSaveNoticeFailed);
}

bool ProjectSaver::saveStep10(SaveSender sender)
{
  packFailure_ = PackFailure::None;
  // 10.1-10.2. The three XML files; any of them failing fails the save, so stale files are
  // never packed and reported as saved.
  bool written = SaveXmlToFile(session_.CurProject.Xml(), session_.DataXmlFile);
  if (!written)
    log("save: the project data file could not be written");
  if (written && !(written = SaveXmlToFile(session_.CurTbWork.Xml(), session_.TbWorkListFile)))
    log("save: the work log could not be written");
  if (written) {
    const std::string annexXml = project::BuildAnnexXml(session_.CurProject, session_.CurAnnex, session_.ProjectDir);
    if (!(written = SaveXmlToFile(annexXml, session_.FileListFile)))
      log("save: the file list could not be written");
  }
  // 10.3. The pack replaces the project file only when the new archive is whole; otherwise the
  // project file is the one from before the save and needs no restoring from "~".
  const bool packed = written && PackProjectFile(session_.ProjectFileName, 0);
  const fs::path onDisk = ProjectFileOnDisk(session_.ProjectFileName);
  if (packed) {
    // 10.4.
    const fs::path backup = BackupFileFor(onDisk);
    if (std::error_code ec = CopyFileDurably(onDisk, backup)) {
      log("save: the backup copy " + backup.string() + " could not be refreshed: " + ec.message());
    } else {
      std::error_code ignored;
      fs::remove(TempBackupFileName(onDisk), ignored);
    }
  }
  // 10.6.
  prompts_.hideWait();
  if (!packed && packFailure_ == PackFailure::ArchiveFile)
    prompts_.message(SaveWriteFailedText(session_.ProjectFileName, packError_), kSaveCaption, PromptIcon::Error);
  else if (!packed && packFailure_ == PackFailure::HeldElsewhere)
    prompts_.message(SaveHeldElsewhereText(session_.ProjectFileName), kSaveCaption, PromptIcon::Warning);
  if (sender == SaveSender::Command)
    prompts_.notice(packed ? kSaveNoticeSucceeded : kSaveNoticeFailed);
  return packed;
}

} // namespace corvane
