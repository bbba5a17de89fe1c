#pragma once
// Saving the open project back into its project file (".eps"): the pending entry form is
// written into the model, the project data file, the work log and a rebuilt file list are
// written into the work folder, and the listed files are packed into a new archive under the
// archive password. Two copies beside the project file keep the previous state:
//   "~<name>.bak"  a copy of the project file as it was before the save; made at every save,
//                  removed after a save that succeeded and whose ".bak" refresh succeeded;
//   "<name>.bak"   a copy of the project file after every successful save; never removed.
//
// The new archive is never written over the project file: it is written under a temporary
// name in the same folder ("~<file name>.tmp"), read back entry by entry with the password,
// flushed to disk with its folder, and only then renamed over the project file. At every
// moment the project file is therefore either the old archive or the new one, whole; a save
// that fails or is cut short (a crash, a kill, a full disk) leaves it byte for byte as before.
// As the project file is never written in place, the "~" copy is a hard link to it (a real
// copy where the file system has no links); the ".bak" is a real copy.
//
// A project file reached through a symbolic link is saved through it: the new archive, "~"
// and ".bak" are made beside the link's target and the target is replaced, so the link stays
// a link. The new archive gets the permission bits (and, where allowed, the owner) of the file
// it replaces. A project file that the person cannot write, or whose folder cannot take new
// files, is not saved: the save says so and changes nothing.
//
// Headless: the save talks to the window through SaveWindow and to the person through the
// Prompts port. UI thread only; the wait box and the archive progress pump events, so
// re-entry is turned away by `FisLocked`.

#include "app/form1services.h"
#include "app/projectopen.h"
#include "app/projectsession.h"
#include "core/prompts.h"
#include "platform/zip/ziparchive.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane {

inline constexpr const char* kSaveBackupWaitText = "正在备份，请稍候...";
inline constexpr const char* kSaveInfoWaitText = "正在保存文件信息，请稍候...";
// The notice: "保存" + result + "!".
inline constexpr const char* kSaveNoticeSucceeded = "保存成功!";
inline constexpr const char* kSaveNoticeFailed = "保存失败！!";
inline constexpr const char* kSaveCaption = "提示";

// The messages of a save that cannot go on, naming the file the person knows (the ".eps" as
// chosen, or the "~" copy beside it), in Chinese; the system's detail goes to the log.
std::string SaveReadOnlyText(const std::filesystem::path& projectFile);
std::string SaveHeldElsewhereText(const std::filesystem::path& projectFile);
std::string SaveBackupFailedText(const std::filesystem::path& tempBackup, const std::error_code& error);
std::string SaveWriteFailedText(const std::filesystem::path& projectFile, const std::error_code& error);
std::string SaveUnexpectedErrorText(const std::filesystem::path& projectFile);

// "<dir>/~<stem>.bak" ("~" + the name of BackupFileFor), the temporary backup kept while a
// save runs and after one that failed.
std::filesystem::path TempBackupFileName(const std::filesystem::path& projectFile);
// "<dir>/~<file name>.tmp", where the new archive is written before it replaces the project
// file. A file left there by a save that was cut short is removed by the next save.
std::filesystem::path PackTempFileName(const std::filesystem::path& projectFile);

// Copies `from` over `to` so that `to` is always either its old content or the whole copy:
// the bytes go to "<to>.tmp" in the same folder (copy_file_range, so the kernel copies them,
// or shares the blocks where the file system can), are flushed, get the permission bits of
// `from`, are renamed over `to`, and the folder is flushed. On failure `to` is unchanged, the
// ".tmp" is removed, and the error is returned (`from` missing or unreadable, the folder not
// writable, the disk full ...).
std::error_code CopyFileDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes `to` a second name of `from` (a hard link through "<to>.tmp", renamed over `to`), or,
// where the file system refuses links, a copy as CopyFileDurably makes it. Only sound for a
// `from` that is never written in place, as the project file is not. On failure `to` is
// unchanged and the error is returned.
std::error_code LinkOrCopyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The entries of the project archive, in order: the file name of FileListFile; then the WJM of
// every FILE of CurAnnex in list order, with "/" separators; then the file name of
// TbWorkListFile when that is set and the file exists. A name is listed once: a later one that
// names the same file ("\" and "/" alike, ASCII letter case ignored, "." components dropped)
// is left out. A FILE of kind 0 (a tender document) that has a download address (XZDZ) and is
// absent from the work folder is left out. Every other name stays, also one that is missing
// or that the work-folder resolver refuses (the pack then fails on it). Reads the list without
// adding attributes to it; a WJLB that is not an integer throws model::ConversionError.
std::vector<std::string> ProjectArchiveNames(const ProjectSession& session);

// What the save needs of the main window (TForm1 in the program, a fake in tests).
class SaveWindow {
public:
  virtual ~SaveWindow() = default;
  virtual bool FisLocked() const = 0;
  virtual void setFisLocked(bool locked) = 0; // clearing it may carry out a deferred close
  virtual bool FnrChanged() const = 0;
  virtual void setFnrChanged(bool changed) = 0;
  virtual bool FjdnrChange() const = 0;
  // LeavePage: on the editor page a changed entry form is written back.
  virtual void LeavePage() = 0;
  // SaveContentForm: writes the shown entry form into the model (clears FjdnrChange and sets
  // FnrChanged when it wrote something).
  virtual void SaveContentForm(const std::string& dirId, const std::string& pkgId) = 0;
  // The editor page tab_bjwj is shown and its section tree holds at least one node.
  virtual bool EditorPageWithTree() const = 0;
  // After a save started on the editor page: when the tree has a selected node and no entry
  // form is built, builds the selected node's entry form again.
  virtual void RebuildEntryFormIfEmpty() = 0;
  // The hourglass cursor, and back to the cursor kept before it.
  virtual void BeginBusyCursor() = 0;
  virtual void EndBusyCursor() = 0;
};

// How the save ended.
enum class SaveOutcome {
  Skipped,     // FisLocked was set: nothing was done
  NoProject,   // no project model (CurProject): nothing was written
  Saved,       // the project file holds the new archive; ".bak" refreshed, "~" removed
  Failed,      // an XML write or the pack failed: the project file is as before, "~" kept
  BackupError, // the "~" copy could not be made: nothing was written, the error was shown
  Refused,     // the project file cannot be replaced where it is (it or its folder cannot be
               // written, or another Corvane holds it): nothing was written, the reason shown
};

// Writes the archive `names` name inside `zip.baseDir` at the path given (a fault-injection
// seam for tests: a writer that fails, or claims success, after some entries).
using ArchiveWriter =
    std::function<ZipResult(ZipArchive& zip, const std::filesystem::path& archiveFile, const std::vector<std::string>& names)>;

class ProjectSaver {
public:
  // The three must outlive the saver. The archive password is read from the settings here.
  ProjectSaver(ProjectSession& session, SaveWindow& window, Prompts& prompts);

  std::string password;                            // the archive password (ArchivePassword())
  ZipNameCharset nameCharset = ZipNameCharset::Cp936;
  ArchiveWriter writeArchive;                      // empty: ZipArchive::addFiles
  std::function<void(std::string_view)> logError; // why a save failed; empty: the program's log
  TaskbarProgress* taskbar = nullptr;              // the pack's progress; may stay null

  // The save. With SaveSender::Command the notice kSaveNoticeSucceeded / kSaveNoticeFailed is
  // shown at the end; with SaveSender::None (a direct call before a generation) nothing is.
  // Returns Skipped at once, touching nothing, while FisLocked is set. Otherwise, in order:
  // FisLocked set; wait box hidden; LeavePage; the pending entry form written (FjdnrChange);
  // hourglass; the project-file lock released; a project file that cannot be written where
  // it is, or that another Corvane holds, refused (SaveReadOnlyText / SaveHeldElsewhereText,
  // Refused); the "~" backup made (failing: SaveBackupFailedText as an error box, BackupError);
  // the data file, the work log and the rebuilt file list written (BuildAnnexXml);
  // PackProjectFile; on success ".bak" refreshed and, when that copy succeeded, "~" removed.
  // Every failure ends with the notice kSaveNoticeFailed (from the command). Whatever happened
  // after the lock was released, the project file is locked again. At the end the wait box is
  // hidden, the cursor restored and FisLocked cleared. FnrChanged is cleared only when the
  // project was saved (or none is open): after a failure it keeps its value, so closing still
  // asks and nothing typed is lost. An error raised inside (by the entry form's save, an
  // unreadable file list, a file system error) is logged, shown as SaveUnexpectedErrorText and
  // fails the save; the final step still runs.
  SaveOutcome act_savefileExecute(SaveSender sender);

  // Packs the work folder's listed files (ProjectArchiveNames) into a new archive and puts it
  // at `archiveFile`. True when the archive was written, holds exactly one entry per name in
  // that order, every entry reads back to its end with the password, and it has replaced
  // `archiveFile` (see the top of this header). On false `archiveFile` is untouched and the
  // temporary file is gone; a file that cannot be packed has shown ArchiveFileFailure's box.
  // `mode` 0 lists every FILE; no other mode exists and any other value gives false. Throws
  // std::system_error when a stale temporary archive cannot be removed. A symbolic link at
  // `archiveFile` is saved through: its target is replaced.
  bool PackProjectFile(const std::filesystem::path& archiveFile, int mode);

private:
  // Why the last PackProjectFile failed, for the message that follows it.
  enum class PackFailure { None, Other, ArchiveFile, HeldElsewhere };

  void log(std::string_view text) const;
  bool saveStep10(SaveSender sender);
  void refuse(const std::string& text, PromptIcon icon, SaveSender sender);

  PackFailure packFailure_ = PackFailure::None;
  std::error_code packError_; // the system's cause when the archive file itself failed

  ProjectSession& session_;
  SaveWindow& window_;
  Prompts& prompts_;
};

} // namespace corvane
