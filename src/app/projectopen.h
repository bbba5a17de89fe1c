#pragma once
// Opening a tender file (".eps"): the archive is extracted into a fresh work folder named by
// the MD5 of the file's path, damaged files are recovered from the ".bak" copy where the
// person agrees, the file list, the project data file and the work log are loaded, the
// certificate binding and the client version are checked, the project is published in the
// ProjectSession, a work item with this PC's identifiers is recorded in memory, the project
// file is held locked and the project's information and packages are shown.
//
// A path that names a folder, FIFO, device or socket is refused before anything opens it; a
// symbolic link is followed to its target (the backups and a recovery work beside the target).
// Before each extraction the entries' declared sizes are checked against the free space of
// the folder they go to. A project file or folder the person cannot write opens with a
// warning. Errors the open does not expect are shown in Chinese, naming the ".eps"; their
// technical detail goes to the log.
//
// The logic is headless: it talks to the person only through the prompt port, reaches the
// main window through OpenHost and everything else through OpenServices, so tests drive it
// with fakes. The main window's adapter (form1open.h) plugs it into act_openfiel.

#include "app/form1services.h"
#include "app/projectsession.h"
#include "core/prompts.h"
#include "model/tbwork.h"
#include "platform/zip/ziparchive.h"
#include "project/zdyclass.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The texts the open shows, byte for byte.
namespace OpenText {
inline constexpr const char* kAskSaveChanges = "内容已经被改动，您确定要保存吗？";
inline constexpr const char* kAlreadyOpen = "文件已经打开！";
inline constexpr const char* kReading = "正在读取文件信息，请稍候...";
inline constexpr const char* kWrongType = "打开的文件类型不对！本程序不支持此格式文件。";
inline constexpr const char* kBackupDirStuck = "删除招标文件目录出错！请重新启动电脑后再打开文件！！";
inline constexpr const char* kWorkDirStuck = "打开投标文件出错！请重新启动电脑后再打开投标文件！";
inline constexpr const char* kAskRestoreArchive = "打开文件错误,是否从备份文件自动恢复？";
inline constexpr const char* kCorrupt = "文件格式错误或已损坏,无法打开,请重新下载后再试";
inline constexpr const char* kNoFileList = "招标文件格式内部错误，缺少filelist.xml文件,无法打开";
inline constexpr const char* kAskRestoreFile = "打开当前文件错误,是否从备份文件自动恢复？";
inline constexpr const char* kIncomplete = "文件不完整,无法正常打开。";
inline constexpr const char* kNoDataXml = "缺少数据xml文件。";
inline constexpr const char* kVersionHead = "您的程序版本比较低，该招标文件需要版本为:";
inline constexpr const char* kVersionTail =
    " 及以上的客户端程序才能打开,请登录业务系统，在“组件下载”中下载最新投标文件制作系统。";
inline constexpr const char* kModelError = "文件发生错误1";
inline constexpr const char* kPackageHint =
    "提示：请在下面选择框上选择所投标段，若您投多个标段，请一次性把所投的标段都选择上。";
inline constexpr const char* kEntryBusyHead = "打开文件失败！文件被占用！\r\n[";
inline constexpr const char* kDamaged = "投标文件部份内容已被损害！";
// This build has no certificate binding yet: a tender that asks for one is refused.
inline constexpr const char* kBindingUnavailable = "本程序暂不支持证书绑定的招标文件，无法打开。";
// The work folder's file system cannot hold what the archive declares (plus a margin).
inline constexpr const char* kNoSpace = "磁盘空间不足，无法打开招标文件！";
inline constexpr const char* kCaptionHint = "提示";
inline constexpr const char* kCaptionError = "错误";
} // namespace OpenText

// ---- the archive handlers of the main window ------------------------------------------------

// The task-bar progress of the main window (state and value 0..100).
class TaskbarProgress {
public:
  enum class State { None, Normal };
  virtual ~TaskbarProgress() = default;
  virtual void setState(State state) = 0;
  virtual void setValue(int value) = 0;
};

// The handlers every ZIP component of the main window gets. A handler that fires sets the
// component's tag to -1; an operation counts as successful when its tag is still 1 after it.
class ArchiveHandlers {
public:
  ArchiveHandlers(Prompts& prompts, TaskbarProgress* taskbar) : prompts_(prompts), taskbar_(taskbar) {}

  // Phase start: value 0, state normal; phase end: value 0, state none; then in every phase
  // the value is the percentage rounded half to even, and pending events are processed.
  void ArchiveProgress(ZipArchive& sender, double percent, ZipOperation op, ZipPhase phase, bool& cancel);
  // "打开文件失败！文件被占用！\r\n[" + code + "]:" + ZipFailureText(...) ("提示"): the words
  // are Chinese (the component's English message goes to the log); the entry is left out and
  // the archive closed, so the operation fails.
  void ArchiveFileFailure(ZipArchive& sender, const std::string& fileName, ZipOperation op, int nativeError,
                          int errorCode, const std::string& errorMessage, ZipFailureAction& action);
  // Plain message "投标文件部份内容已被损害！"; the entry is skipped and the archive closed.
  void ArchivePasswordFailure(ZipArchive& sender, const std::string& fileName, std::string& newPassword,
                              bool& skip);

  // A failure of the archive file as a whole (it cannot be opened, created or read: not an
  // entry of it): error code, errno or 0, the component's detail in English.
  using ArchiveFailed = std::function<void(int errorCode, int nativeError, const std::string& detail)>;

  // Attaches ArchiveProgress and ArchiveFileFailure (what the open and the save use). When
  // `archiveFile` is given, a failure that names that file rather than an entry does not show
  // the entry box: the tag becomes -1 and the archive closes all the same, the detail is
  // logged, and `archiveFailed` (when set) is told, so the caller shows what it means.
  void attach(ZipArchive& zip, const std::filesystem::path& archiveFile = {}, ArchiveFailed archiveFailed = {});

  // Where the handlers put the English detail that never reaches the screen; may stay empty.
  std::function<void(std::string_view)> log;

private:
  Prompts& prompts_;
  TaskbarProgress* taskbar_; // may be null
};

// The Chinese words for a failure of the ZIP component (its ZipError code), with the entry's
// name and the system's cause when there is one: what ArchiveFileFailure puts after "[code]:".
std::string ZipFailureText(int errorCode, int nativeError, const std::string& fileName);

// Rounds to the nearest integer, halves to the even neighbour (as the task-bar value is set).
int RoundHalfEven(double value);

// ---- what the open shows ------------------------------------------------------------------

struct PackageListItem {
  std::string text;        // BBH + "[" + the cleaned BMC + "]"
  bool checked = false;    // SFXY is 1
  project::TCheckPkg pkg;  // the node's data
};

// The texts of the header, the information page and the package page, from the project.
struct ProjectInfo {
  std::string cxlab_gys, cxlab_xmbh, cxlab_xmmc;                 // the header row
  std::string xx_top_lab_xmmc, xx_xmbh, xx_kbsj, xx_zbjg, xx_kbdd; // the information page
  std::string xzbd_zbbh, xzbd_xmmc, xzbd_cgfs, xzbd_kbsj;          // the package page
  std::vector<PackageListItem> xzbd_listb;                          // one per PACKAGE, in order
};

// Composes the texts of ShowProjectInfo. Reads can add empty elements, as every model read.
ProjectInfo ComposeProjectInfo(const model::XMLPROJECT& project);

// Widths of the header row's three labels in a row `rowWidth` wide (the room the window gives
// the row; 80 pixels of it are the row's margins and gaps): unchanged when together they fit
// in the row width minus 80; otherwise the first two are limited to half of that room minus 50 each and
// the third gets what is left of the room (never less than 0).
struct HeaderWidths {
  int gys = 0, xmbh = 0, xmmc = 0;
};
HeaderWidths FitHeaderWidths(HeaderWidths measured, int rowWidth);

// ---- the certificate binding --------------------------------------------------------------

enum class BindingOutcome {
  Passed,      // the supplier's certificate matches; the open goes on
  Refused,     // the open ends with no project open; the program stays (message shown)
  CloseWindow, // the open ends and the main window closes (message shown)
};

struct BindingRequest {
  const model::XMLPROJECT& project; // loaded, not yet published
  std::int32_t supplierCaCode;      // SupplierCaCode (0 already turned into 5)
  ProjectSession& session;          // receives the captured certificate values
  std::string& certcode;            // the main window's certcode
  Prompts& prompts;
};

// The binding check: a kind-specific check when the tender is bound to a certificate.
using CertificateBinding = std::function<BindingOutcome(BindingRequest&)>;

// True when the tender asks for the binding: HASKEY is not empty and its integer value (0
// when it is not an integer) is not zero; negative values count, and so do numbers beyond the
// 32-bit range ("99999999999").
bool BindingRequired(std::string_view hasKey);

// The binding of this build, which has none: every bound tender is refused with the plain
// message kBindingUnavailable, so no bound tender is ever opened unchecked.
BindingOutcome BindingUnavailable(BindingRequest& request);

// ---- the open -------------------------------------------------------------------------------

// What the open asks of the main window.
class OpenHost {
public:
  virtual ~OpenHost() = default;
  virtual bool& FnrChanged() = 0;
  virtual bool& FjdnrChange() = 0;
  virtual bool& FIsSelectPackage() = 0;
  virtual int& FCreatePdfCount() = 0;
  virtual std::string& certcode() = 0;
  virtual void setFisLocked(bool locked) = 0;
  // The save command, with its notice (step 1 on Yes).
  virtual void saveProject() = 0;
  virtual void LeavePage() = 0;
  // Shows the information page tab_xx.
  virtual void showInfoPage() = 0;
  // Puts the home button bt_btn_sy down.
  virtual void pressHomeButton() = 0;
  virtual void setBusyCursor(bool busy) = 0;
  // Closes the main window, which ends the program.
  virtual void closeMainWindow() = 0;
  // Empties the section tree bjwj_mltree.
  virtual void clearSectionTree() = 0;
  // The hint group of the package page, visible when the project has several packages.
  virtual void setPackageHintVisible(bool visible) = 0;
  // Fills the labels and the package check list.
  virtual void ShowProjectInfo(const ProjectInfo& info) = 0;
  // Empties and refills the tender file grid zbwj_asGrid (the tender document page's code).
  virtual void ShowTenderFileList() = 0;
  // Recounts and sets both progress bars (the section tree's code).
  virtual void UpdateProgress() = 0;
};

class MainDM;

struct OpenServices {
  Prompts* prompts = nullptr;           // required
  // The data module whose tender tables (supplier units, products, trademarks, models) the
  // open fills from the project; null: none.
  MainDM* mainDM = nullptr;
  std::filesystem::path tempDir;        // the private temporary folder (required)
  std::string exeVersion;               // the program's own file version
  std::string archivePassword;          // the archive password setting
  model::LocalClock clock;              // empty: the system's local time
  // This PC's identifiers for the work item (the program reads the machine; tests fake it).
  // Called on a worker thread while the open keeps processing events; it must not touch the
  // user interface.
  std::function<model::PcIdentifiers()> readIdentifiers;
  // Step 23; empty means BindingUnavailable.
  CertificateBinding bindCertificate;
  // Told the mobile service endpoint the certificate kinds chose (step 22), so the run's one
  // mobile client talks to it from then on; empty: nothing.
  std::function<void(const project::MobileEndpointChoice&)> selectMobileEndpoint;
  // Ends the converters this program started whose title holds the text; empty: nothing.
  std::function<void(std::string_view)> killByTitle;
  TaskbarProgress* taskbar = nullptr;
  // The free bytes of the file system holding a folder (the work folder before extraction);
  // empty: statvfs (FreeBytesOf). nullopt from it skips the space check.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeBytes;
  std::function<void(std::string_view)> logInfo;
  std::function<void(std::string_view)> logError;
};

// The work folder of a project file: tempDir + the 32
// lower-case hexadecimal digits of the MD5 of the path's UTF-8 bytes.
std::filesystem::path ProjectDirFor(const std::filesystem::path& tempDir, const std::filesystem::path& projectFile);

// The ".bak" copy: the last extension replaced, or ".bak" appended.
std::filesystem::path BackupFileFor(const std::filesystem::path& projectFile);

// The margin the space check keeps free beyond the archive's declared sizes.
inline constexpr std::uint64_t kExtractSpareBytes = 64u << 20;

// The sum of the declared (uncompressed) sizes of the archive's entries, saturating; entries
// that declare none count 0. nullopt when the archive cannot be listed.
std::optional<std::uint64_t> DeclaredArchiveBytes(const std::filesystem::path& archiveFile);

// What the open tells the person when the project file or its folder cannot be written: the
// open goes on, changes cannot be saved there.
std::string ReadOnlyProjectWarning(const std::filesystem::path& projectFile);
// The dialog filter "Name|*.a|Other|*.*" in Qt's form "Name (*.a);;Other (*.*)".
std::string QtFilterFromPairs(std::string_view filter);

class ProjectOpener {
public:
  ProjectOpener(ProjectSession& session, OpenHost& host, OpenServices services);

  // act_openfielExecute: the open command. A CommandLine request takes its file without a
  // dialog (the start-up timer's open); a Dialog request shows the open dialog. A request that
  // arrives while an open runs (from its save question and its dialog on: they process
  // events) waits for it: it runs once the running open has ended, and finds the project open.
  void act_openfielExecute(const OpenRequest& request);

  ArchiveHandlers& handlers() { return handlers_; }

private:
  void runOpen(const OpenRequest& request);
  bool openSteps(const std::filesystem::path& file);
  bool extractInto(const std::filesystem::path& archive, const std::filesystem::path& folder);
  void checkSpaceFor(const std::filesystem::path& archive, const std::filesystem::path& folder);
  void showUnexpectedError(const std::exception& e);
  bool recreateWorkFolders();
  bool scanFileList(model::XMLFILE_& dataEntry, bool& haveData);
  void failWith(const char* text, const char* caption);
  void showAfterOpen();
  void recordWorkItem();
  model::PcIdentifiers readIdentifiers();
  void log(std::string_view text) const;
  void logError(std::string_view text) const;

  ProjectSession& session_;
  OpenHost& host_;
  OpenServices services_;
  Prompts& prompts_;
  ArchiveHandlers handlers_;
  std::vector<OpenRequest> waiting_;
  int backupExtracted_ = 0; // per open: 0 not tried, 1 extracted, -1 failed
};

} // namespace corvane
