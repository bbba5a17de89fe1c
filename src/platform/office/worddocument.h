#pragma once
// A word-processor document of the office session, kept as the flat ODF text (.fodt) that
// LibreOffice reads and writes, and driven by the calls the generation makes of Word: typing
// at a selection, fonts and paragraph alignment, tables, inline pictures, replace-all,
// section breaks, page counts, saving as .doc and export to PDF.
//
// A new document takes the page setup of the template it names (kwd.doc), else A4; an opened
// file (Word, WPS, RTF or an HTML page) is imported by LibreOffice to flat ODF first, so its
// macros never run and the file itself is never changed. Paragraphs are those of the body in
// document order, table cells included (as Word counts them), pictures' captions and notes
// left out; they are numbered from 1.
//
// The selection is a whole paragraph (Range.Select) or the insertion point at the end of
// one; typing replaces a selected paragraph's contents and then goes on at its end. A font
// set at the insertion point of an empty paragraph, or on a selected paragraph, is the
// paragraph's own (a table added there takes it). Selecting a table row serves its shading;
// typing after it goes on in the paragraph after the table.
//
// Every call that cannot be carried out raises AutomationError. The session must outlive its
// documents.

#include "platform/office/officesession.h"

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::office {

// LibreOffice's format argument for flat ODF text, named with its filter so that an HTML page
// (which LibreOffice opens as a web document) is written as a text document too.
inline constexpr std::string_view kFlatTextFormat = "fodt:OpenDocument Text Flat XML";

// The values the calls take, under Word's names.
inline constexpr int wdStyleNormal = -1;
inline constexpr int wdStyleBodyText = -67;
inline constexpr int wdAlignParagraphLeft = 0;
inline constexpr int wdAlignParagraphCenter = 1;
inline constexpr int wdAlignParagraphRight = 2;
inline constexpr int wdAlignParagraphJustify = 3;
inline constexpr int wdCellAlignVerticalTop = 0;
inline constexpr int wdCellAlignVerticalCenter = 1;
inline constexpr int wdCellAlignVerticalBottom = 3;
inline constexpr int wdToggle = 9999998;
inline constexpr int wdSectionBreakNextPage = 2;
inline constexpr int wdStory = 6;
inline constexpr int wdStatisticPages = 2;
inline constexpr int wdNumberOfPagesInDocument = 4;
inline constexpr int wdFormatDocument = 0;
inline constexpr int wdOpenFormatWebPages = 7;
inline constexpr int wdDoNotSaveChanges = 0;
inline constexpr int wdAlignTabRight = 2;
inline constexpr int wdTabLeaderDots = 1;
// Word's colour integers hold blue, green, red from the high byte down: 15132390 is the grey
// RGB(230, 230, 230) of table headers.
inline constexpr int wdGreyHeaderShading = 15132390;

class WordDocument;

// The range of paragraph n (Paragraphs.Item(n).Range).
class WordRange {
public:
  void Select();
  // Style := wdStyleBodyText (-67) or wdStyleNormal (-1); anything else raises.
  void setStyle(int style);
  // Find.Execute replacing all: every occurrence of `text` in the paragraph, matched exactly as
  // written, even when it runs over pieces of different formatting, becomes `replacement`,
  // literally (no "^p"-style codes, any length; tabs and line feeds become tabs and line
  // breaks), in the formatting of the piece where the occurrence begins. Returns how many
  // were replaced. An empty text raises.
  int FindReplaceAll(std::string_view text, std::string_view replacement);
  // The paragraph's text (blanks, tabs and line breaks as characters).
  std::string Text() const;

private:
  friend class WordDocument;
  friend class WordTable;
  WordRange(WordDocument& doc, pugi::xml_node paragraph) : doc_(&doc), paragraph_(paragraph) {}
  WordDocument* doc_;
  pugi::xml_node paragraph_;
};

// A cell of a table (Cell(row, column)), counted from 1.
class WordCell {
public:
  // Range.Text := text: the cell holds that text as one paragraph (line feeds as line breaks).
  void setText(std::string_view text);
  // Range.ParagraphFormat.Alignment: 0 left, 1 centre, 2 right, 3 justified.
  void setAlignment(int alignment);
  // VerticalAlignment: 0 top, 1 centre, 3 bottom.
  void setVerticalAlignment(int alignment);
  // Shading.BackgroundPatternColor, a Word colour integer.
  void setShading(int color);

private:
  friend class WordTable;
  friend class WordDocument;
  WordCell(WordDocument& doc, pugi::xml_node cell) : doc_(&doc), cell_(cell) {}
  WordDocument* doc_;
  pugi::xml_node cell_;
};

// A table added by Tables.Add.
class WordTable {
public:
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Rows.Item(row).Select.
  void SelectRow(int row);
  // Cell(row, column); out of range raises.
  WordCell Cell(int row, int column);

private:
  friend class WordDocument;
  WordTable(WordDocument& doc, pugi::xml_node table, int rows, int columns)
      : doc_(&doc), table_(table), rows_(rows), columns_(columns) {}
  WordDocument* doc_;
  pugi::xml_node table_;
  int rows_;
  int columns_;
};

class WordDocument {
public:
  // Documents.Add: a new document with one empty paragraph, on the page setup of `pageSetup`
  // (the template kwd.doc) when it can be read, else A4 portrait with 2.5 cm margins.
  static std::unique_ptr<WordDocument> Add(OfficeSession& session, const std::filesystem::path& pageSetup = {});
  // Documents.Open(file) or, with wdOpenFormatWebPages, an HTML page opened as a document.
  // A missing file or one LibreOffice cannot import raises. The document's macros are dropped.
  static std::unique_ptr<WordDocument> Open(OfficeSession& session, const std::filesystem::path& file,
                                            int format = 0);
  // Closes without saving when still open.
  ~WordDocument();
  WordDocument(const WordDocument&) = delete;
  WordDocument& operator=(const WordDocument&) = delete;

  OfficeSession& Application() { return *session_; }

  // Paragraphs.Count and Paragraphs.Item(n).Range (n from 1; out of range raises).
  int ParagraphsCount();
  WordRange Paragraph(int n);

  // The Selection.
  void TypeText(std::string_view text);
  void TypeParagraph();
  void setFontName(std::string_view name);
  void setFontSize(double points);
  // 0 not bold, 1 bold, wdToggle the opposite of the selection's; other values raise.
  void setBold(int bold);
  bool bold() const;
  void setAlignment(int alignment);
  void ClearParagraphAllFormatting();
  // InsertBreak(wdSectionBreakNextPage): a new paragraph on a new page; other kinds raise.
  void InsertBreak(int kind);
  // EndKey(wdStory): the insertion point at the end of the document; other units raise.
  void EndKey(int unit);
  void ClearTabStops();
  // TabStops.Add(position in points, alignment 0 left / 1 centre / 2 right, leader 0 none /
  // 1 dots).
  void AddTabStop(double position, int alignment, int leader);
  // InlineShapes.AddPicture(file, LinkToFile false, SaveWithDocument true): the picture is
  // embedded at the selection at its own size (96 dots per inch), shrunk to the text width.
  // PNG, JPEG, GIF and BMP files; anything else, a link or an unsaved picture raises.
  void AddPicture(const std::filesystem::path& file, bool linkToFile = false, bool saveWithDocument = true);
  // Selection.Cells.Shading.BackgroundPatternColor: the cells of the selected row, or the cell
  // of the insertion point; raises outside a table.
  void setSelectionCellShading(int color);
  // Selection.Information(wdNumberOfPagesInDocument); other kinds raise.
  int Information(int kind);

  // Tables.Add(range, rows, columns, 1, 0): a table across the text width with equal columns
  // and thin borders before the range's paragraph (which follows it; its contents, if any,
  // go into the first cell). Its cells take the paragraph's formatting. Other behaviours raise.
  WordTable AddTable(WordRange range, int rows, int columns, int tableBehavior = 1, int fitBehavior = 0);

  // ComputeStatistics(wdStatisticPages): the pages of the document's PDF. The PDF is kept
  // for an export of the unchanged document. Raises when it cannot be made.
  int ComputeStatistics(int statistic);

  // SaveAs(file, wdFormatDocument): a Word 97 document at `file`; raises when not written.
  void SaveAs(const std::filesystem::path& file, int fileFormat = wdFormatDocument);
  // Exports the document to `pdf` (the PDF of the last page count when nothing changed since).
  // False when no PDF was written.
  bool exportPdf(const std::filesystem::path& pdf);
  // The document as flat ODF text.
  std::string flatText() const;

  // Close(wdDoNotSaveChanges): drops the document; later calls raise. Other values raise.
  void Close(int saveChanges = wdDoNotSaveChanges);
  bool closed() const { return session_ == nullptr; }

private:
  friend class WordRange;
  friend class WordCell;
  friend class WordTable;

  struct CharFormat {
    std::string font;
    double size = 0; // 0: inherited
    std::optional<bool> bold;
  };

  WordDocument(OfficeSession& session, std::string flat);
  void load(std::string_view flat);
  void check() const;
  void changed();
  pugi::xml_node body() const;
  const std::vector<pugi::xml_node>& paragraphs();
  pugi::xml_node lastParagraph();
  // The paragraph typing goes into (the one after the table when a row is selected).
  pugi::xml_node typingParagraph();
  pugi::xml_node newParagraphAfter(pugi::xml_node p);
  void clearParagraph(pugi::xml_node p);
  void appendText(pugi::xml_node parent, std::string_view text);
  pugi::xml_node textStyle(const CharFormat& format);
  // The paragraph's own automatic style, made from its present one when it has none yet.
  pugi::xml_node ownStyle(pugi::xml_node p);
  // A new automatic paragraph style like the named one (or based on it, when it is common).
  std::string copyOfStyle(const std::string& current);
  void dropPageStart(const std::string& styleName);
  void restyle(pugi::xml_node p, const char* styleName);
  pugi::xml_node ownCellStyle(pugi::xml_node cell);
  pugi::xml_node properties(pugi::xml_node style, const char* name);
  void applyFontToParagraph(pugi::xml_node p, const CharFormat& format);
  void ensureCommonStyle(const char* name, const char* displayName);
  double textWidthPoints() const;
  std::string newStyleName(const char* prefix);
  std::filesystem::path writeFlat() const;
  bool makePdf(const std::filesystem::path& pdf);
  void dropCachedPdf();

  OfficeSession* session_;
  pugi::xml_document xml_;
  pugi::xml_node selected_;  // the paragraph of the selection
  bool wholeParagraph_ = false;
  pugi::xml_node selectedRow_;
  CharFormat format_;
  std::map<std::string, std::string> textStyles_;           // format key → style name
  std::map<pugi::xml_node_struct*, std::string> ownStyles_; // paragraph or cell → its style
  std::vector<pugi::xml_node> paragraphs_;
  bool paragraphsKnown_ = false;
  int styleCounter_ = 0;
  std::set<std::string> styleNames_;
  std::uint64_t version_ = 0;
  std::filesystem::path cachedPdf_;
  std::uint64_t cachedVersion_ = 0;
  int cachedPages_ = 0;
};

// The pages of a PDF file as libqpdf reads it; -1 when it cannot be read.
int PdfPageCount(const std::filesystem::path& pdf);

} // namespace corvane::office
