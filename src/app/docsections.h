#pragma once
// Document-type sections: a section whose single CONTENT is of kind "6", "8" or "10" is
// answered with a whole document. The supplier previews or saves the tender's template (NR),
// imports a Word document or a PDF (a Word document is turned into PDF at once), views the
// imported PDF, and saves the templates of every section into one folder. Headless: the
// window reaches these through DocSections, which talks to the person through the prompt port
// and to the window through DocSectionHost.
//
// Files named by the model (NR, NRZ, ZHWJ) reach the disk only through the work-folder
// resolver; a name it refuses counts as a missing file. Nothing is shown with the desktop's
// programs: previews and views open in Corvane's own PDF viewer (a PDF as it is, Word and
// spreadsheet files converted first), from private copies that go when their viewer closes.
// Every file the routines write (the imported document and its PDF in the work folder, a
// template in the user's folder) goes to a temporary name beside its target first and is
// renamed over it, so a failed copy leaves no half file and loses nothing.

#include "app/projectsession.h"
#include "core/prompts.h"
#include "forms/pdfcheck.h"
#include "model/tbwork.h"
#include "project/projecttree.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

// The main window's own exception: a command's message for the person, shown by the
// command's top-level catch (RunDocCommand); the model is unchanged when it is raised.
class BrindleException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The texts the routines show.
namespace DocText {
inline constexpr const char* kMissingTemplate = "下载失败，文件不存在！";
inline constexpr const char* kOverwrite = "该文件已经存在，要覆盖吗？";
inline constexpr const char* kDownloadFailed = "下载模板文件失败！";
inline constexpr const char* kDownloadDone = "下载完成！";
inline constexpr const char* kNoSection = "投标文件出现错误！";
inline constexpr const char* kBadSection = "投标文件有误！";
inline constexpr const char* kBlankPackage = "不能上传文档，招标文件信息有误！";
inline constexpr const char* kWrongFile = "您选择的文件有误，不能导入！";
inline constexpr const char* kEncryptedPdf = "该PDF文件已加密，不能导入！";
inline constexpr const char* kChosenMissing = "导入投标文件失败，选择的文件不存在！";
inline constexpr const char* kNoWord = "本机环境不支持导入Word文件,请另存为PDF文件后导入PDF文件！";
inline constexpr const char* kNotConverted = "导入投标文件失败，该文件不能转换为PDF文件！";
inline constexpr const char* kCopyFailed = "导入投标文件出错，复制文件失败！";
inline constexpr const char* kUploadDone = "上传完成！";
inline constexpr const char* kNoPdf = "没有找到转换的投标PDF文件，请重新导入该项内容！";
inline constexpr const char* kViewFailed = "查看文档时出现异常！";
inline constexpr const char* kCannotPreview = "该文件类型不能预览，请下载后查看！";
inline constexpr const char* kFolderTitle = "请选择文件保存路径：";
inline constexpr const char* kPathTooLong = "下载失败，选择目录太长，请选择路径较短的位置！";
inline constexpr const char* kBulkDone = "下载全部文件完成！";
inline constexpr const char* kBulkFailed = "下载全部文件失败！！";
inline constexpr const char* kCommandFailed = "操作失败，详细信息已记入日志！";
inline constexpr const char* kAsk = "询问";
inline constexpr const char* kHint = "提示";
inline constexpr const char* kError = "错误";
inline constexpr const char* kWordOrPdfFilter = "Word文档或者PDF文档|*.doc;*.docx;*.pdf";
inline constexpr const char* kPdfFilter = "PDF文档|*.pdf";
} // namespace DocText

// The window side of the routines.
class DocSectionHost {
public:
  virtual ~DocSectionHost() = default;
  virtual ProjectSession& session() = 0;
  virtual bool OfficeUsable() const = 0;
  virtual bool& FnrChanged() = 0;
  virtual bool FisLocked() const = 0;
  virtual void setFisLocked(bool locked) = 0;
  virtual void SaveContentForm(const std::string& dirId, const std::string& pkgId) = 0;
  virtual void UpdateProgress() = 0;
  // bjwj_word_btn_pdf.
  virtual void setPdfButtonEnabled(bool enabled) = 0;
  // bjwj_mltree: its nodes by index (each node before its children), the selected one (-1:
  // none) and bjwj_mltreeChange for one of them (the page is rebuilt for it). The count is
  // asked again at every step, since a tree change may run while the routines wait.
  virtual int treeNodeCount() = 0;
  virtual const project::TreeNode* treeNode(int index) = 0;
  virtual int selectedTreeNode() = 0;
  virtual void bjwj_mltreeChange(int index) = 0;
  // The work-log entry the routines wrote last (the entry form's save shares it).
  virtual void setLastWorkEntry(const model::XMLTBWORK_WORKITEM_CONTENTS_CONTENT& entry) = 0;
};

struct DocSectionServices {
  Prompts* prompts = nullptr; // required
  std::function<void(std::string_view)> logInfo;
  // WordFileToPdf on the window's LibreOffice engine (events pumped meanwhile): 0 with `pdf`
  // set to a new temporary PDF; 1 on failure. May throw office::SilentAbort after its message.
  std::function<int(const std::filesystem::path& file, std::filesystem::path& pdf)> wordFileToPdf;
  // Converts a Word or spreadsheet file to `pdf` for viewing; true when the PDF was written.
  std::function<bool(const std::filesystem::path& source, const std::filesystem::path& pdf)> convertToPdf;
  // Opens a PDF in a fresh check (Qt PDF).
  std::function<PdfCheck(const std::filesystem::path& pdf)> checkPdf;
  // Shows a PDF in Corvane's viewer; the file is a private copy that the viewer removes when
  // it closes. `title` names it for the person.
  std::function<void(const std::filesystem::path& pdf, const std::string& title)> showPdf;
  // Copies a file whole (the target is new); throws std::system_error. Empty: StreamCopyFile.
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> copyFile;
  // NewGuidText; empty: the real one.
  std::function<std::string()> newGuid;
  // The short random part of a proposed template name; empty: eight random hexadecimal digits.
  std::function<std::string()> randomPart;
  model::LocalClock clock; // empty: the system clock
};

// Copies `from` to the new file `to` by the kernel's copy (1 MiB steps where it has none; a file
// of any size, nothing read whole into memory); `to` must not exist. Throws std::system_error; a
// partial `to` is removed. Callers rename the copy into place.
void StreamCopyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// True when the file's content is a word-processor document LibreOffice should read as one:
// an OLE2 compound file, an RTF text, or an OOXML package holding "word/document.xml". The
// extension is not looked at (".doc" and ".docx" are both used for all three).
bool LooksLikeWordDocument(const std::filesystem::path& file);

// The filter of the single template download for a template's extension: "Word 文档
// (*.docx)|*.docx" for ".docx", "PDF文档|*.pdf" for ".pdf" (both by lower case), otherwise
// "(*" + ext + ")|*" + ext.
std::string TemplateFilter(const std::string& extension);

// The proposed name of the single template download: ZLMC with each of ":", "/", "\", "?",
// "*", "“", "<", ">" and "|" replaced by "_", then "_", the random part and the template's
// extension, made Windows-safe; empty when ZLMC is empty.
std::string ProposedTemplateName(const std::string& ZLMC, const std::string& randomPart,
                                 const std::string& extension);

// The bulk download's folder name: XMMC when not blank after trimming (ValidFileName), else the
// project's ID; ValidFileName again, cut to 40 CP936 bytes with "_" when cut, made
// Windows-safe; an empty, "." or ".." result becomes the (Windows-safe) ID.
std::string BulkFolderName(const std::string& XMMC, const std::string& ID);

// The bulk download's file name for a template: ValidFileName(number + "、" + the section's
// ZLMC, the package's BMC and the bid section's MC, each cut to 20 CP936 bytes with "_" when
// cut, joined by "_", + extension), made Windows-safe.
std::string BulkFileName(int number, const std::string& ZLMC, const std::string& BMC, const std::string& MC,
                         const std::string& extension);

// The length of a path as the person's system counts it: UTF-16 units.
std::size_t PathLength(const std::filesystem::path& path);

class DocSections {
public:
  DocSections(DocSectionHost& host, DocSectionServices services);

  // Every routine does nothing while another command holds FisLocked (an import or a view
  // converting pumps events, so the person can click meanwhile).

  // Opens the templates of the section's contents in the viewer; missing ones are passed over.
  // Holds FisLocked while it runs (a conversion pumps events).
  void PreviewTemplate(const std::string& dirId, const std::string& pkgId);
  // Saves a kind-"6" template where the person chooses; 0 when one was saved, -1 otherwise.
  // Throws BrindleException (missing template, No to the overwrite question, a failed copy).
  int DownloadTemplate(const std::string& dirId, const std::string& pkgId);
  // Imports a document for the section (and package, for a per-package section); 0 after an
  // import with `storedPath` the stored document's full path, -1 otherwise (storedPath empty).
  // Holds FisLocked while it runs: while another command holds it, it does nothing. Throws
  // BrindleException for a per-package section without package; office::SilentAbort when the
  // conversion could not export the document (after its message). The model and the work
  // folder change only after every file is in place.
  int ImportBidDoc(const std::string& dirId, const std::string& pkgId, std::string& storedPath);
  // Opens the imported document's PDF (ZHWJ, else NRZ) in the viewer; holds FisLocked.
  void ViewBidDocPdf(const std::string& dirId, const std::string& pkgId);
  // bjwj_btn_qbxzClick: saves the templates of every section of the tree into one folder.
  void bjwj_btn_qbxzClick();

private:
  void log(std::string_view text) const;
  std::string guid() const;
  // Copies `from` to `to` through a temporary name beside `to`, renamed over it.
  void copyIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // A private copy of `file` (0600, private temporary folder) with the file's extension.
  std::filesystem::path privateCopy(const std::filesystem::path& file) const;
  // Shows `file` in the viewer, converting it first when it is a Word or spreadsheet file.
  void viewFile(const std::filesystem::path& file, const std::string& title);
  // True when `file` is a regular file in resources/tb that no model value names.
  bool mayDeletePrevious(const std::filesystem::path& file) const;
  int importBidDoc(const std::string& dirId, const std::string& pkgId, std::string& storedPath);
  void bulkDownload();

  DocSectionHost& host_;
  DocSectionServices services_;
};

// Runs one document command as the window's top-level handler would: a BrindleException shows
// its message, office::SilentAbort shows nothing more, any other failure is logged and shows
// DocText::kCommandFailed.
void RunDocCommand(Prompts& prompts, const std::function<void(std::string_view)>& log,
                   const std::function<void()>& command);

} // namespace corvane
