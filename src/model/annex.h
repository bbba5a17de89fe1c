#pragma once
// The file list "filelist.xml" of a work folder: root ANNEX, one FILE element per listed file,
// every datum an attribute. XMLANNEX and XMLFILE_ are the bindings (see model/xmlbind.h for
// the rules every binding follows).

#include <filesystem>
#include <optional>
#include <string>

#include "model/xmlbind.h"

namespace corvane::model {

// Kind codes of a FILE's WJLB. Codes not named here (3, 6, 12 ...) are carried unchanged.
namespace FileKind {
inline constexpr std::int32_t TenderDocument = 0;      // listed on the tender document page
inline constexpr std::int32_t ProjectData = 1;         // the PROJECT data file (the last one wins)
inline constexpr std::int32_t ContentFile = 2;         // pictures, attachments, model pictures
inline constexpr std::int32_t OfficeSectionFile = 4;   // Office section files copied for the bid
inline constexpr std::int32_t PostedDocument = 7;      // documents posted for kinds 6, 7, 8, 10
inline constexpr std::int32_t BillOfQuantities = 11;   // gclqd.xml
inline constexpr std::int32_t Carried12 = 12;          // not tested at open
inline constexpr std::int32_t ConvertedFile = 16;      // converted files of posted entries
inline constexpr std::int32_t TenderAttachment = 20;   // "招标附件列表："
inline constexpr std::int32_t NamedTenderDocument = 21;// must exist at open
inline constexpr std::int32_t ListConfiguration = 22;  // "清单配置文件"
inline constexpr std::int32_t SealedPdf = 50;          // 50, and 50 + a part code
inline constexpr std::int32_t SourceClientFile = 204;  // "源客户端文件"
inline constexpr std::int32_t BidListFile = 225;       // "投标清单文件"
} // namespace FileKind

// True for the kinds whose file the open step does not require to exist (0, 2, 4, 7, 11, 12);
// every other listed file must exist in the work folder.
bool KindMayBeMissingAtOpen(std::int32_t kind);

// One listed file. Reading an absent attribute adds it empty; WJLB is an Integer attribute
// without an empty-value rule (absent or empty fails with ConversionError).
class XMLFILE_ : public Node {
  CORVANE_ELEMENT(XMLFILE_, "FILE")
  CORVANE_ATTR(WJM)      // file name relative to the work folder, "\" or "/" separated
  CORVANE_ATTR(NRMC)     // content name shown for the file
  CORVANE_ATTR_INT(WJLB) // kind code (FileKind)
  CORVANE_ATTR(BXH)      // the PACKAGE's ID, empty for the whole project
  CORVANE_ATTR(QMSJ)     // upper-case hexadecimal MD5 of the file
  CORVANE_ATTR(XZDZ)     // download address of a tender document
  CORVANE_ATTR(XDLJ)     // carried

  // The file on disk that WJM names inside `workDir`, through the work-folder resolver; nullopt
  // when the name is refused (absolute, "..", a symbolic link ...). The file need not exist.
  std::optional<std::filesystem::path> FullPath(const std::filesystem::path& workDir) const;
  // FullPath, and it is an existing regular file.
  std::optional<std::filesystem::path> ExistingPath(const std::filesystem::path& workDir) const;
};

// The root: a wrapper collection of FILE elements.
class XMLANNEX : public Collection<XMLFILE_> {
  CORVANE_COLLECTION(XMLANNEX, "ANNEX", "FILE")
};

// Parses the file and binds its root ANNEX (XmlLoadError, RootMismatchError).
XMLANNEX LoadANNEX(const std::filesystem::path& file);
// A new document with an empty ANNEX root.
XMLANNEX NewANNEX();

// The last FILE of `kind` in document order (the project data file is the last kind-1 entry);
// nullopt when there is none. A FILE whose WJLB does not convert ends the walk with
// ConversionError, as any walk of the list does.
std::optional<XMLFILE_> LastFileOfKind(const XMLANNEX& annex, std::int32_t kind);

} // namespace corvane::model
