#pragma once
// The pages the library draws with Qt's QPdfWriter: the table of contents, the covers and the
// overlay that PDFAddInfo stamps. Public so that the benchmark can stamp our own overlay with
// the qpdf command line.

#include "platform/pdflib/pdflib.h"

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::pdflib {

// A page as it is displayed (its crop box, turned by its /Rotate), in points.
struct DisplayedPage {
  double width = 0;
  double height = 0;
};

// One overlay page per displayed page, of its size: the watermark diagonally across it,
// semi-transparent (nothing for an empty text), and after the first `leadingPages` pages
// "第 N 页 共 M 页" centred in the bottom tenth. PdfOk or PdfDrawingFailed; `output` is
// written directly (the callers own its name).
int DrawInfoOverlay(const std::vector<DisplayedPage>& pages, int leadingPages, const std::string& watermark,
                    const std::filesystem::path& output);

// The table of contents of QP_CreateFengMian into `output`; `pages` gets the page count.
int DrawContents(const SectionEntries& entries, const std::filesystem::path& output, int& pages);

// One typed line of a cover: its text, size in points, centred or left, and the empty
// paragraphs after it.
struct CoverLine {
  std::string text;
  double size = 16;
  bool centred = true;
  int emptyAfter = 0;
};
// The cover's lines on A4, after one empty paragraph, into `output`.
int DrawCover(const std::vector<CoverLine>& lines, const std::filesystem::path& output);

} // namespace corvane::pdflib
