#pragma once
// The PDF library of the generation run: merging and counting PDFs (qpdf), the drawn pages
// (table of contents, covers, page numbers and watermark, drawn by Qt's QPdfWriter and stamped
// by qpdf) and the bid PDF's encryption (qpdf). Every operation returns an integer, 0 meaning
// success (PdfResult lists the others). Paths are UTF-8.
//
// Outputs are written to a temporary name beside them and renamed when whole: a failure leaves
// no file at the output name (an older file there is removed), so callers that judge an output
// by its existence see the truth. An output that names one of the inputs is refused and both
// are left as they were. PDFs that qpdf repairs while reading count as readable; a PDF that
// needs a user password, or that qpdf cannot open at all, fails. Inputs protected by an owner
// password only are read.
//
// The drawing operations need a QGuiApplication (the program's, or the offscreen one of a
// test) and the face named by PdfFontFamily(); without either they fail rather than draw boxes.
// Failures are logged with their detail; passwords never are.

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::pdflib {

// Results other than 0.
enum PdfResult : int {
  PdfOk = 0,
  PdfBadArgument = 1,    // a constant other than the one the call takes, an output naming an
                         // input, an empty owner password, a negative count of leading pages
  PdfUnreadable = 2,     // an input missing, not a PDF, damaged beyond repair, or locked by a
                         // user password
  PdfWriteFailed = 3,    // the output (or its temporary file) could not be written or renamed
  PdfDrawingFailed = 4,  // no QGuiApplication, the face missing, or Qt could not draw the pages
};

// The record of one section or package of the bid, as the generation drivers fill it.
struct SectionEntry {
  std::int32_t sequence = 0;     // running count of entries made in the run, from 0
  std::int32_t number = 0;       // tree-node index at creation; the display number after the walk
  std::string id;                // section ID, or the package ID for a package entry (<= 32 chars)
  std::string parentId;          // section FBH, or the section ID for a package entry
  std::int32_t orderNumber = 0;  // section SXH; for a package, its position under the section from 1
  std::string title;             // ZLMC or BMC, already cut by the driver
  std::int32_t orderKey = 0;     // the container's key
  std::int32_t level = 0;        // depth in the section tree minus 1 (-1 top level)
  std::int32_t startPage = -1;   // body pages before the entry; -1 until the walk sets it
  std::int32_t kind = 0;         // 0 section entry, 1 package entry
};

// The contents label of an entry: level 0 ChineseListNumber(number) + title; level 1
// ChineseParenNumber(number) + title (a package: orderNumber + "." + title); any other level
// number + "." + title (a package: orderNumber + "." + title). Without the leading blanks.
std::string EntryLabel(const SectionEntry& entry);
// The blanks before the label: 4 × level − 1 when that is positive, else 0.
int EntryIndent(const SectionEntry& entry);

// The entries of a run, ascending by order key, at most one per key. Entries are reached by
// reference so that the walk can set their number and start page; the key an entry was
// inserted with stays its place (changing its orderKey field afterwards does not move it).
class SectionEntries {
public:
  using Map = std::map<std::int32_t, SectionEntry>;

  class iterator {
  public:
    using difference_type = std::ptrdiff_t;
    using value_type = SectionEntry;
    iterator() = default;
    explicit iterator(Map::iterator at) : at_(at) {}
    SectionEntry& operator*() const { return at_->second; }
    SectionEntry* operator->() const { return &at_->second; }
    iterator& operator++() { ++at_; return *this; }
    iterator operator++(int) { iterator old = *this; ++at_; return old; }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

  private:
    Map::iterator at_;
  };
  class const_iterator {
  public:
    using difference_type = std::ptrdiff_t;
    using value_type = SectionEntry;
    const_iterator() = default;
    explicit const_iterator(Map::const_iterator at) : at_(at) {}
    const SectionEntry& operator*() const { return at_->second; }
    const SectionEntry* operator->() const { return &at_->second; }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { const_iterator old = *this; ++at_; return old; }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

  private:
    Map::const_iterator at_;
  };

  // Adds the entry under its orderKey. Throws DuplicateOrderKey when an entry of that key is
  // there already (the run ends on it); the container is then unchanged.
  void insert(SectionEntry entry);
  // Removes the first entry in key order whose id is `id`; false when there is none.
  bool eraseFirstWithId(const std::string& id);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  iterator begin() { return iterator(entries_.begin()); }
  iterator end() { return iterator(entries_.end()); }
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }

private:
  Map entries_;
};

// The refusal of a repeated order key; what() names the key.
class DuplicateOrderKey : public std::runtime_error {
public:
  explicit DuplicateOrderKey(std::int32_t key);
  std::int32_t key() const { return key_; }

private:
  std::int32_t key_;
};

// [pdf] owner_password of the settings file, "hwtp7351@qrmk" when missing or empty. A secret:
// never log or show it.
std::string PdfOwnerPassword();
// [pdf] font: the face every drawn page uses, "AR PL UMing CN" when missing or empty.
std::string PdfFontFamily();

// The pages of the listed files in list order, into `output` (form fields, annotations and
// links kept). An empty list, or any listed file unreadable, fails.
int MergePdfFileList(const std::vector<std::string>& files, const std::filesystem::path& output);
// MergePdfFileList of the two files.
int MergePdfFile(const std::filesystem::path& first, const std::filesystem::path& second,
                 const std::filesystem::path& output);
// The number of pages of `file` into `count` (0 when it fails).
int GetPdfPageCount(const std::filesystem::path& file, int& count);

// The table of contents: "目  录" centred in 18 pt bold, then per entry in key order its
// label (EntryLabel, after EntryIndent blanks; level 0 bold), a dot leader and startPage + 1
// right-aligned at 416 pt from the left margin, on A4 portrait pages as many as it takes (long
// labels wrap). No entries give the heading alone. `mode` must be 1. `pages`, when given,
// receives the number of pages drawn.
int QP_CreateFengMian(int mode, const std::filesystem::path& output, const SectionEntries& entries,
                      int* pages = nullptr);

// The cover values by key: "XMMC", "WJMC", "XMBH", "GYSMC", "DLJGMC"; for a package also
// "BBH" and "BMC". A missing key reads as "".
using CoverValues = std::map<std::string, std::string>;
// The common part's cover (招标项目, the file name, 招标编号, 供应商, 招标机构) and a package's
// (项目名称, the file name, 项目编号, 包 编 号 with BBH, 包 名 称 with BMC, 供应商, 招标机构),
// drawn as their typed lines on A4. `mode` must be 1. `pdfName` names the output; when it is
// empty a new temporary ".pdf" name is drawn and returned in it.
int QP_FengMian_tmpl2(int mode, const CoverValues& values, std::string& pdfName);
int QP_FengMian_tmpl1(int mode, const CoverValues& values, std::string& pdfName);

// The input with page numbers and the watermark, into `output`: pages after the first
// `leadingPages` read "第 N 页 共 M 页" (N from 1, M the pages after the leading ones),
// centred at the foot of the page as displayed, upright whatever its size or /Rotate; the
// watermark runs diagonally across every page, semi-transparent (none for an empty text);
// `guid` goes into the document information as /GUID; one bookmark per entry in key order,
// nested by level, to page leadingPages + startPage + 1 (entries without a start page, or
// whose page is beyond the last, get none). The two constants must be 0.
int PDFAddInfo(const std::filesystem::path& input, const std::filesystem::path& output, int zero1,
               const std::string& watermark, const std::string& guid, int zero2, int leadingPages,
               const SectionEntries& entries);

// The input encrypted with AES-128 (R4) under an empty user password and `ownerPassword`:
// printing and copying allowed; changing, annotating, form filling and assembling refused.
// An empty owner password is refused.
int EncryptPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                   const std::string& ownerPassword);

} // namespace corvane::pdflib
