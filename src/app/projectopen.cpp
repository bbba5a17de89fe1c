#include "app/projectopen.h"

#include "app/projectfile.h"
#include "core/files.h"
#include "core/formatting.h"
#include "core/strictint.h"
#include "project/catype.h"
#include "project/projecthelpers.h"
#include "project/projecttables.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <limits>
#include <system_error>
#include <thread>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string Md5Hex(std::string_view bytes)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

std::string Trim(std::string_view text)
{
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b]))
    ++b;
  while (e > b && blank(text[e - 1]))
    --e;
  return std::string(text.substr(b, e - b));
}

std::string LowerAscii(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Kinds the open does not look for in the work folder.
bool SkippedAtOpen(std::int32_t kind)
{
  return kind == 2 || kind == 4 || kind == 7 || kind == 11 || kind == 12;
}

// Raised by the space check: the open ends with kNoSpace and nothing is extracted.
struct NoSpaceForTender {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
};

} // namespace

std::string ZipFailureText(int errorCode, int nativeError, const std::string& fileName)
{
  const char* what = "内部错误";
  switch (static_cast<ZipError>(errorCode)) {
  case ZipError::CannotOpen: what = "无法打开压缩文件"; break;
  case ZipError::BadArchive: what = "压缩文件已损坏"; break;
  case ZipError::BadPassword: what = "密码不正确"; break;
  case ZipError::BadCrc: what = "文件校验错误"; break;
  case ZipError::BadData: what = "文件数据已损坏"; break;
  case ZipError::UnsafeName: what = "文件名不合法"; break;
  case ZipError::UnsupportedEntry: what = "不支持的文件类型"; break;
  case ZipError::WriteFailed: what = "无法写入文件"; break;
  case ZipError::SourceUnreadable: what = "文件不存在或无法读取"; break;
  case ZipError::NameNotEncodable: what = "文件名含有无法保存的字符"; break;
  case ZipError::Cancelled: what = "操作已取消"; break;
  case ZipError::EntryMissing: what = "缺少文件"; break;
  case ZipError::TooLarge: what = "文件太大"; break;
  case ZipError::CountMismatch: what = "文件数目不符"; break;
  default: break;
  }
  std::string text = what;
  if (!fileName.empty())
    text += "：" + fileName;
  if (nativeError != 0)
    text += "（" + ChineseSystemErrorText(std::error_code(nativeError, std::generic_category())) + "）";
  return text;
}

// ---- archive handlers -----------------------------------------------------------------------

int RoundHalfEven(double value)
{
  return static_cast<int>(std::nearbyint(value)); // the default rounding mode: halves to even
}

void ArchiveHandlers::ArchiveProgress(ZipArchive&, double percent, ZipOperation, ZipPhase phase, bool&)
{
  if (taskbar_ != nullptr) {
    if (phase == ZipPhase::Start) {
      taskbar_->setValue(0);
      taskbar_->setState(TaskbarProgress::State::Normal);
    } else if (phase == ZipPhase::End) {
      taskbar_->setValue(0);
      taskbar_->setState(TaskbarProgress::State::None);
    }
    taskbar_->setValue(RoundHalfEven(percent));
  }
  prompts_.pumpEvents();
}

void ArchiveHandlers::ArchiveFileFailure(ZipArchive& sender, const std::string& fileName, ZipOperation,
                                         int nativeError, int errorCode, const std::string& errorMessage,
                                         ZipFailureAction& action)
{
  if (log)
    log("archive: [" + std::to_string(errorCode) + "] " + fileName + ": " + errorMessage);
  prompts_.message(std::string(OpenText::kEntryBusyHead) + std::to_string(errorCode) + "]:" +
                       ZipFailureText(errorCode, nativeError, fileName),
                   OpenText::kCaptionHint, PromptIcon::None);
  sender.tag = -1;
  action = ZipFailureAction::Ignore;
  sender.closeArchive();
}

void ArchiveHandlers::ArchivePasswordFailure(ZipArchive& sender, const std::string&, std::string&, bool& skip)
{
  prompts_.message(OpenText::kDamaged, "", PromptIcon::None);
  sender.tag = -1;
  skip = true;
  sender.closeArchive();
}

void ArchiveHandlers::attach(ZipArchive& zip, const fs::path& archiveFile, ArchiveFailed archiveFailed)
{
  zip.onProgress = [this](ZipArchive& s, double p, ZipOperation op, ZipPhase ph, bool& c) {
    ArchiveProgress(s, p, op, ph, c);
  };
  zip.onFileFailure = [this, archive = archiveFile.string(), archiveFailed = std::move(archiveFailed)](
                          ZipArchive& s, const std::string& f, ZipOperation op, int n, int code, const std::string& m,
                          ZipFailureAction& a) {
    if (archive.empty() || f != archive) {
      ArchiveFileFailure(s, f, op, n, code, m, a);
      return;
    }
    // The archive itself: no entry to name, and "文件被占用" would send the person looking for
    // a program that holds it. The caller says what it means.
    if (log)
      log("archive: [" + std::to_string(code) + "] " + f + ": " + m);
    if (archiveFailed)
      archiveFailed(code, n, m);
    s.tag = -1;
    a = ZipFailureAction::Fail;
    s.closeArchive();
  };
}

// ---- what the open shows --------------------------------------------------------------------

ProjectInfo ComposeProjectInfo(const model::XMLPROJECT& project)
{
  ProjectInfo info;
  info.cxlab_gys = "供应商：" + project.GYSMC();
  info.cxlab_xmbh = "招标项目编号：" + project.ZBBH();
  info.cxlab_xmmc = "招标项目名称：" + project.XMMC();
  info.xx_top_lab_xmmc = project.XMMC();
  info.xx_xmbh = project.ZBBH();
  info.xx_kbsj = project.KBSJ();
  info.xx_zbjg = project.DLJGMC();
  info.xx_kbdd = project.KBDD();
  info.xzbd_zbbh = project.ZBBH();
  info.xzbd_xmmc = project.XMMC();
  info.xzbd_cgfs = project.CGFS();
  info.xzbd_kbsj = project.KBSJ();
  for (const model::XMLPACKAGE& package : project.PACKAGES()) {
    PackageListItem item;
    item.text = package.BBH() + "[" + Trim(ValidFileName(TruncateAnsi(package.BMC(), 250, ""))) + "]";
    item.checked = package.SFXY() == 1;
    item.pkg = project::TCheckPkg(package);
    info.xzbd_listb.push_back(std::move(item));
  }
  return info;
}

HeaderWidths FitHeaderWidths(HeaderWidths measured, int rowWidth)
{
  const int room = rowWidth - 80;
  if (measured.gys + measured.xmbh + measured.xmmc <= room)
    return measured;
  const int half = room / 2 - 50;
  HeaderWidths fitted;
  fitted.gys = std::max(0, std::min(measured.gys, half));
  fitted.xmbh = std::max(0, std::min(measured.xmbh, half));
  fitted.xmmc = std::max(0, room - fitted.gys - fitted.xmbh);
  return fitted;
}

// ---- binding --------------------------------------------------------------------------------

bool BindingRequired(std::string_view hasKey)
{
  if (hasKey.empty())
    return false;
  if (const std::optional<std::int32_t> value = ParseStrictInt(hasKey))
    return *value != 0;
  // A number beyond the 32-bit range is still a number, and not zero: blanks around, an
  // optional sign, digits only, one of them not "0".
  std::size_t begin = 0;
  std::size_t end = hasKey.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(hasKey[begin]))
    ++begin;
  while (end > begin && blank(hasKey[end - 1]))
    --end;
  if (begin < end && (hasKey[begin] == '+' || hasKey[begin] == '-'))
    ++begin;
  if (begin == end)
    return false;
  bool nonZero = false;
  for (std::size_t i = begin; i < end; ++i) {
    if (hasKey[i] < '0' || hasKey[i] > '9')
      return false;
    nonZero = nonZero || hasKey[i] != '0';
  }
  return nonZero;
}

BindingOutcome BindingUnavailable(BindingRequest& request)
{
  request.prompts.message(OpenText::kBindingUnavailable, "", PromptIcon::None);
  return BindingOutcome::Refused;
}

// ---- paths ----------------------------------------------------------------------------------

fs::path ProjectDirFor(const fs::path& tempDir, const fs::path& projectFile)
{
  return tempDir / Md5Hex(projectFile.string());
}

std::optional<std::uint64_t> DeclaredArchiveBytes(const fs::path& archiveFile)
{
  std::vector<ZipEntryInfo> entries;
  if (!ListZipEntries(archiveFile, entries).ok())
    return std::nullopt;
  std::uint64_t total = 0;
  for (const ZipEntryInfo& e : entries) {
    const std::uint64_t size = e.size > 0 ? static_cast<std::uint64_t>(e.size) : 0;
    total = size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                     : total + size;
  }
  return total;
}

std::string ReadOnlyProjectWarning(const fs::path& projectFile)
{
  return "招标文件" + Quoted(projectFile.string()) +
         "或它所在的文件夹不能写入，修改的内容无法保存到这里。请把招标文件复制到可以写入的文件夹后再打开。";
}

fs::path BackupFileFor(const fs::path& projectFile)
{
  fs::path backup = projectFile;
  backup.replace_extension(".bak");
  return backup;
}

std::string QtFilterFromPairs(std::string_view filter)
{
  std::string out;
  size_t pos = 0;
  while (pos <= filter.size()) {
    const size_t bar = filter.find('|', pos);
    if (bar == std::string_view::npos)
      break;
    const size_t next = filter.find('|', bar + 1);
    const std::string_view name = filter.substr(pos, bar - pos);
    const std::string_view pattern =
        filter.substr(bar + 1, next == std::string_view::npos ? std::string_view::npos : next - bar - 1);
    std::string patterns(pattern);
    for (char& c : patterns)
      if (c == ';')
        c = ' ';
    if (!out.empty())
      out += ";;";
    out += std::string(name) + " (" + patterns + ")";
    if (next == std::string_view::npos)
      break;
    pos = next + 1;
  }
  return out;
}

// ---- the open -------------------------------------------------------------------------------

ProjectOpener::ProjectOpener(ProjectSession& session, OpenHost& host, OpenServices services)
    : session_(session), host_(host), services_(std::move(services)), prompts_(*services_.prompts),
      handlers_(prompts_, services_.taskbar)
{
  handlers_.log = [this](std::string_view text) { logError(text); };
}

void ProjectOpener::log(std::string_view text) const
{
  if (services_.logInfo)
    services_.logInfo(text);
}

void ProjectOpener::logError(std::string_view text) const
{
  if (services_.logError)
    services_.logError(text);
  else
    log(text);
}

void ProjectOpener::act_openfielExecute(const OpenRequest& request)
{
  if (session_.OpenRunning) {
    // Another open runs further down the stack (it processes events); this one waits for it.
    waiting_.push_back(request);
    return;
  }
  runOpen(request);
  while (!waiting_.empty()) {
    const OpenRequest next = waiting_.front();
    waiting_.erase(waiting_.begin());
    runOpen(next);
  }
}

void ProjectOpener::failWith(const char* text, const char* caption)
{
  prompts_.hideWait();
  host_.setBusyCursor(false);
  prompts_.message(text, caption, PromptIcon::None);
}

void ProjectOpener::runOpen(const OpenRequest& request)
{
  // The open counts as running from its first question on: the save question and the open
  // dialog process events, so a request that comes meanwhile (the start-up timer's
  // command-line open) waits for this one and then finds its project open.
  session_.OpenRunning = true;
  struct Ended {
    bool& running;
    ~Ended() { running = false; }
  } ended{session_.OpenRunning};

  // 1. Pending changes of an open project are offered for saving first.
  prompts_.hideWait();
  if (host_.FnrChanged() && prompts_.ask(OpenText::kAskSaveChanges, OpenText::kCaptionHint))
    host_.saveProject();
  // 2. One project per run: once it is open the command shows its information.
  if (session_.ProjectOpened) {
    host_.LeavePage();
    host_.showInfoPage();
    return;
  }
  // 3. The file: the command line's at start-up, else the dialog's.
  fs::path file;
  if (request.source == OpenSource::CommandLine && !request.file.empty()) {
    file = fs::absolute(fs::path(request.file)).lexically_normal();
    if (file == session_.ProjectFileName)
      return;
  } else {
    const std::optional<std::string> chosen =
        prompts_.chooseOpenFile(QtFilterFromPairs("招标文件(.eps)|*.eps|所有文件(*.*)|*.*"));
    if (!chosen)
      return;
    // Whatever opened while the dialog was up, one project per run.
    if (session_.ProjectOpened) {
      host_.LeavePage();
      host_.showInfoPage();
      return;
    }
    file = fs::absolute(fs::path(*chosen)).lexically_normal();
    if (file == session_.ProjectFileName) {
      prompts_.message(OpenText::kAlreadyOpen, "", PromptIcon::None);
      return;
    }
  }

  // 4. From here the final step runs whatever happens. The window counts as busy meanwhile,
  // so that save and generation stay off and a close waits for the open to end.
  host_.setFisLocked(true);
  backupExtracted_ = 0;
  try {
    openSteps(file);
  } catch (const NoSpaceForTender& e) {
    logError("open: " + std::to_string(e.needed) + " bytes are needed to extract, " + std::to_string(e.free) +
             " are free");
    failWith(OpenText::kNoSpace, OpenText::kCaptionHint);
  } catch (const std::exception& e) {
    showUnexpectedError(e);
  }
  host_.FnrChanged() = false;
  host_.FjdnrChange() = false;
  host_.setBusyCursor(false);
  host_.setFisLocked(false);
}

void ProjectOpener::showUnexpectedError(const std::exception& e)
{
  // The detail (an English text that may name a path in the private temporary folder) goes to
  // the log; the person sees the open's own words about the file they chose.
  logError(std::string("open: ") + e.what());
  std::string text;
  if (dynamic_cast<const model::ModelError*>(&e) != nullptr) {
    text = OpenText::kCorrupt; // the file list or another file of the tender does not read
  } else if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    text = "打开招标文件" + Quoted(session_.ProjectFileName.string()) + "时出错：" +
           ChineseSystemErrorText(system->code()) + "，无法打开。";
  } else {
    text = "打开招标文件" + Quoted(session_.ProjectFileName.string()) + "时出错，无法打开。";
  }
  failWith(text.c_str(), OpenText::kCaptionError);
}

void ProjectOpener::checkSpaceFor(const fs::path& archive, const fs::path& folder)
{
  // An archive that cannot be listed is left to the extraction, which reports it.
  const std::optional<std::uint64_t> declared = DeclaredArchiveBytes(archive);
  if (!declared)
    return;
  const std::optional<std::uint64_t> free = services_.freeBytes ? services_.freeBytes(folder) : FreeBytesOf(folder);
  if (!free)
    return;
  const std::uint64_t needed = *declared > std::numeric_limits<std::uint64_t>::max() - kExtractSpareBytes
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : *declared + kExtractSpareBytes;
  if (needed > *free)
    throw NoSpaceForTender{needed, *free};
}

bool ProjectOpener::extractInto(const fs::path& archive, const fs::path& folder)
{
  checkSpaceFor(archive, folder);
  ZipArchive zip;
  // A whole archive that cannot be read shows no box of its own: the open's corrupt-file
  // message (or the backup question) follows.
  handlers_.attach(zip, archive);
  zip.tag = 1;
  zip.password = services_.archivePassword;
  zip.baseDir = folder;
  const ZipResult result = zip.extractAll(archive);
  if (!result.ok())
    log("open: extracting " + archive.filename().string() + " failed: " + result.message + " [" + result.entry + "]");
  return result.ok() && zip.tag == 1;
}

bool ProjectOpener::recreateWorkFolders()
{
  for (const fs::path& dir : {session_.ProjectDir, session_.PdfOutDir, session_.TbFileDir, session_.BackupExtractDir})
    fs::create_directories(dir); // a failure throws with the system's text
  return true;
}

bool ProjectOpener::openSteps(const fs::path& file)
{
  // 5.
  prompts_.waitBox(OpenText::kReading);
  prompts_.pumpEvents();
  host_.setBusyCursor(true);
  session_.ProjectFileName = file;

  // 6. The extension, letter case ignored.
  if (LowerAscii(file.extension().string()) != ".eps") {
    failWith(OpenText::kWrongType, OpenText::kCaptionHint);
    return false;
  }
  // A folder, FIFO or device under that name is never opened: reading a FIFO would wait for a
  // writer for ever, a device has no end. It cannot be a tender, whatever a backup holds.
  if (KindOfProjectFile(file) == ProjectFileKind::NotRegular) {
    logError("open: " + file.string() + " is not a regular file");
    failWith(OpenText::kCorrupt, OpenText::kCaptionError);
    return false;
  }

  // 7. Converters this program started for the file are ended (they hold its files open).
  if (services_.killByTitle)
    services_.killByTitle(file.filename().string());

  // 8. The paths.
  session_.ProjectDir = ProjectDirFor(services_.tempDir, file);
  session_.PdfOutDir = session_.ProjectDir / "pdfout";
  session_.TbFileDir = session_.ProjectDir / "tbFile";
  session_.QzFileDir = session_.ProjectDir / "qzFile";
  session_.BackupExtractDir = session_.ProjectDir / "pdfoutBack";
  session_.ResourcesDir = session_.ProjectDir / "resources" / "tb";
  session_.FileListFile = session_.ProjectDir / "filelist.xml";
  session_.TbWorkListFile = session_.ProjectDir / "TBWorkList.xml";
  session_.DataXmlFile.clear();
  std::error_code ec;
  if (fs::exists(fs::symlink_status(session_.BackupExtractDir, ec)) && !ShellDeleteDir(session_.BackupExtractDir)) {
    failWith(OpenText::kBackupDirStuck, OpenText::kCaptionHint);
    return false;
  }

  // 9. An old work folder is moved aside and deleted, so nothing of it mixes with the new
  // extraction; when it cannot be removed the open stops.
  if (fs::exists(fs::symlink_status(session_.ProjectDir, ec))) {
    fs::path aside;
    do
      aside = services_.tempDir / NewGuidText();
    while (fs::exists(fs::symlink_status(aside, ec)));
    fs::rename(session_.ProjectDir, aside, ec);
    const bool gone = ec ? ShellDeleteDir(session_.ProjectDir) : ShellDeleteDir(aside);
    if (!gone || fs::exists(fs::symlink_status(session_.ProjectDir, ec))) {
      failWith(OpenText::kWorkDirStuck, OpenText::kCaptionHint);
      return false;
    }
  }

  // 10.
  prompts_.pumpEvents();
  recreateWorkFolders();

  // 11. The lock of an earlier attempt is let go.
  session_.ProjectFileLock.CloseFileLock();

  // 12. - 14. Extraction, with the backup copy offered when it fails. A project file reached
  // through a symbolic link keeps its backups beside its target, and a recovery replaces the
  // target, not the link.
  bool extracted = extractInto(file, session_.ProjectDir);
  const fs::path onDisk = ProjectFileOnDisk(file);
  const fs::path backup = BackupFileFor(onDisk);
  if (!extracted && fs::is_regular_file(backup, ec) &&
      prompts_.ask(OpenText::kAskRestoreArchive, OpenText::kCaptionHint)) {
    // The copy goes to a temporary name beside the project file and is renamed into place,
    // so the project file is never gone when the copy fails.
    const fs::path temporary = onDisk.parent_path() / ("~" + NewGuidText() + ".tmp");
    try {
      fs::copy_file(backup, temporary, fs::copy_options::overwrite_existing);
      struct stat old{};
      if (::stat(onDisk.c_str(), &old) == 0)
        fs::permissions(temporary, static_cast<fs::perms>(old.st_mode & 07777), ec);
      fs::rename(temporary, onDisk);
    } catch (...) {
      fs::remove(temporary, ec);
      throw;
    }
    // What the damaged archive left is cleared before the copy is extracted.
    if (!ShellDeleteDir(session_.ProjectDir)) {
      failWith(OpenText::kWorkDirStuck, OpenText::kCaptionHint);
      return false;
    }
    recreateWorkFolders();
    extracted = extractInto(file, session_.ProjectDir);
  }
  if (!extracted) {
    failWith(OpenText::kCorrupt, OpenText::kCaptionError);
    return false;
  }

  // 15. The project file stays locked while the project is open.
  if (session_.ProjectFileLock.OpenFileLock(file))
    log("open: the project file could not be locked: " + file.string());

  // 16.
  fs::create_directories(session_.ResourcesDir);
  if (!fs::is_regular_file(session_.FileListFile, ec)) {
    failWith(OpenText::kNoFileList, OpenText::kCaptionError);
    return false;
  }

  // 17. The file list, every listed file present (or recovered).
  session_.CurAnnex = model::LoadANNEX(session_.FileListFile);
  model::XMLFILE_ dataEntry;
  bool haveData = false;
  if (!scanFileList(dataEntry, haveData)) {
    failWith(OpenText::kIncomplete, OpenText::kCaptionError);
    return false;
  }
  if (!haveData) {
    failWith(OpenText::kNoDataXml, OpenText::kCaptionError);
    return false;
  }

  // 18. The backup copy, when there is none worth the name.
  // A folder the supplier cannot write to (a read-only share, a disc) keeps the open going:
  // the copy is a convenience for later recoveries, not a condition of this open.
  if (FileSizeByName(backup) < 50) {
    std::error_code copyError;
    fs::copy_file(onDisk, backup, fs::copy_options::overwrite_existing, copyError);
    if (copyError)
      log("open: the backup copy " + backup.string() + " cannot be made: " + copyError.message());
  }

  // 19.
  session_.DqjdInfo.setWorkDir(session_.ProjectDir.string());
  host_.clearSectionTree();

  // 20. The data file; its model is tested right away, before anything reads it.
  const std::optional<fs::path> dataFile = dataEntry.ExistingPath(session_.ProjectDir);
  if (!dataFile) {
    failWith(OpenText::kModelError, OpenText::kCaptionError);
    return false;
  }
  session_.DataXmlFile = *dataFile;
  try {
    if (!project::SortGridColumns(session_.DataXmlFile))
      log("open: the grid columns could not be written back to " + session_.DataXmlFile.string());
    session_.ProjectModel = model::LoadPROJECT(session_.DataXmlFile);
  } catch (const model::ModelError& e) {
    logError(std::string("open: the project data file did not load: ") + e.what());
    session_.ProjectModel = model::XMLPROJECT();
  }
  if (!session_.ProjectModel) {
    failWith(OpenText::kModelError, OpenText::kCaptionError);
    return false;
  }
  const model::XMLPROJECT& project = session_.ProjectModel;

  // 21.
  session_.EqbAppId = project.AppId();
  session_.EqbAppSecret = project.AppSecret();
  session_.EqbInitInfo = project.InitInfo();

  // 22. The certificate kinds, server first, so the last mobile-service kind picks the endpoint.
  std::int32_t code = 0;
  session_.ServerCaCode = project::GetCaTypeCode(code, project.ServerKeybz(), 1, &session_.MobileEndpoint);
  session_.AgencyCaCode = project::GetCaTypeCode(code, project.DljgKeybz(), 1, &session_.MobileEndpoint);
  session_.SupplierCaCode = project::GetCaTypeCode(code, project.GysKeybz(), 1, &session_.MobileEndpoint);
  if (session_.SupplierCaCode == 0)
    session_.SupplierCaCode = project::CaType::Bjca;
  if (services_.selectMobileEndpoint)
    services_.selectMobileEndpoint(session_.MobileEndpoint);
  prompts_.pumpEvents();

  // 23. The certificate binding.
  if (BindingRequired(project.HASKEY())) {
    prompts_.hideWait();
    host_.setBusyCursor(false);
    BindingRequest binding{project, session_.SupplierCaCode, session_, host_.certcode(), prompts_};
    const BindingOutcome outcome =
        services_.bindCertificate ? services_.bindCertificate(binding) : BindingUnavailable(binding);
    if (outcome == BindingOutcome::Refused) {
      log("open: the certificate binding refused the tender");
      // The program stays with no project open: the same tender can be chosen again.
      session_.ProjectFileLock.CloseFileLock();
      session_.ProjectFileName.clear();
      return false;
    }
    if (outcome == BindingOutcome::CloseWindow) {
      host_.closeMainWindow();
      return false;
    }
    prompts_.waitBox(OpenText::kReading);
    host_.setBusyCursor(true);
  }

  // 24. The client version the tender asks for.
  const std::string required = Trim(project.VERSION().EXE_VERSION());
  if (!required.empty() && CompareVersion(required, services_.exeVersion) == 1) {
    failWith((std::string(OpenText::kVersionHead) + project.VERSION().EXE_VERSION() + OpenText::kVersionTail).c_str(),
             OpenText::kCaptionError);
    host_.closeMainWindow();
    return false;
  }

  // 26. Published.
  session_.CurProject = session_.ProjectModel;
  project::UpdateDirectoryMBTG(session_.CurProject);
  if (services_.mainDM)
    project::FillProjectTables(*services_.mainDM, session_.CurProject.Xml());
  session_.ProjectOpened = true;

  // 27. - 28. What is shown. A failure here is logged and does not keep the work item from
  // being recorded: the project is open already.
  try {
    showAfterOpen();
  } catch (const std::exception& e) {
    logError(std::string("open: showing the project failed: ") + e.what());
  }

  // 29.
  session_.WatermarkText = project.PDFWATER().empty() ? std::string(model::kDefaultWatermark) : project.PDFWATER();

  // 30. - 32.
  recordWorkItem();

  // 33.
  prompts_.hideWait();
  log("open: " + file.string() + " opened in " + session_.ProjectDir.string());
  // The project is open either way; the person learns now, not at the first save, that the
  // changes cannot go back into this file.
  if (WritabilityOf(onDisk) != Writability::Writable) {
    log("open: the project file or its folder cannot be written: " + onDisk.string());
    prompts_.message(ReadOnlyProjectWarning(file), OpenText::kCaptionHint, PromptIcon::Warning);
  }
  return true;
}

bool ProjectOpener::scanFileList(model::XMLFILE_& dataEntry, bool& haveData)
{
  const fs::path backup = BackupFileFor(ProjectFileOnDisk(session_.ProjectFileName));
  for (const model::XMLFILE_& entry : session_.CurAnnex) {
    const std::int32_t kind = entry.WJLB();
    if (SkippedAtOpen(kind))
      continue;
    if (kind != model::FileKind::TenderDocument && !entry.ExistingPath(session_.ProjectDir)) {
      // Missing (or a name the resolver refuses): recovered from the backup copy or fatal.
      std::error_code ec;
      if (!fs::is_regular_file(backup, ec))
        return false;
      if (backupExtracted_ == 0)
        backupExtracted_ = extractInto(backup, session_.BackupExtractDir) ? 1 : -1;
      if (backupExtracted_ != 1)
        return false;
      const std::optional<fs::path> source = entry.ExistingPath(session_.BackupExtractDir);
      const std::optional<fs::path> target = entry.FullPath(session_.ProjectDir);
      if (!source || !target)
        return false;
      if (!prompts_.ask(OpenText::kAskRestoreFile, OpenText::kCaptionHint))
        return false;
      fs::create_directories(target->parent_path(), ec);
      if (!fs::copy_file(*source, *target, fs::copy_options::none, ec) || ec)
        return false;
    }
    if (kind == model::FileKind::ProjectData) {
      dataEntry = entry;
      haveData = true;
    }
  }
  return true;
}

void ProjectOpener::showAfterOpen()
{
  const model::XMLPROJECT& project = session_.CurProject;
  // 27. The package state.
  const model::XMLPACKAGES packages = project.PACKAGES();
  host_.setPackageHintVisible(packages.Count() > 1);
  bool selected = false;
  for (const model::XMLPACKAGE& package : packages)
    if (package.SFXY() == 1)
      selected = true;
  if (!selected && packages.Count() == 1) {
    packages[0].setSFXY(1);
    selected = true; // the one package is ticked in the list, so the page buttons go on
  }
  host_.FIsSelectPackage() = selected;
  // 28.
  host_.UpdateProgress();
  host_.ShowProjectInfo(ComposeProjectInfo(project));
  host_.ShowTenderFileList();
  host_.showInfoPage();
  host_.pressHomeButton();
  host_.FCreatePdfCount() = -1;
}

model::PcIdentifiers ProjectOpener::readIdentifiers()
{
  if (!services_.readIdentifiers)
    return {};
  // The public address alone may take its full time limit (10 s): the identifiers are read on
  // a worker thread while the wait box and the window go on processing events. The open waits
  // for the reader however long it takes; the reader has its own time limits.
  std::packaged_task<model::PcIdentifiers()> task(services_.readIdentifiers);
  std::future<model::PcIdentifiers> result = task.get_future();
  std::thread reader(std::move(task));
  while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    prompts_.pumpEvents();
  reader.join();
  return result.get(); // what the reader raised is raised here, on the UI thread
}

void ProjectOpener::recordWorkItem()
{
  model::ObtainedWorkLog obtained = model::ObtainWorkLog(session_.TbWorkListFile, session_.CurProject);
  if (obtained.origin == model::WorkLogOrigin::Unreadable)
    logError("open: the work log did not load, a new one is started: " + obtained.error);
  session_.CurTbWork = obtained.log;
  session_.MachineIdTexts = readIdentifiers();
  session_.MachineIdTexts.FileVersion = services_.exeVersion;
  session_.CurWorkItem = model::RecordOpening(session_.CurTbWork, session_.MachineIdTexts, services_.clock);
}

} // namespace corvane
