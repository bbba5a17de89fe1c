/*
 * Draws PDF pages with Qt: an overlay with a watermark and page numbers, a table of contents, and
 * a cover. Each entry point first makes sure of its fonts, then opens a writer, draws, ends the
 * painter, and only then checks the file on disk. Contents and cover run through Flow, which holds
 * the vertical position and breaks pages; LayOut wraps a paragraph and DrawLines paints it. The
 * overlay places its text by page size instead. Sizes are given in points and pass through Units()
 * before drawing, except font sizes, which Qt takes in points.
 */
#include "platform/pdflib/pdfdraw.h"

#include "core/log4me.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane::pdflib {

namespace {

// Drawing units per point: the writer's resolution is ten times the point grid, so positions
// and font sizes keep a tenth of a point.
constexpr int kResolution = 720;
constexpr double kUnitsPerPoint = kResolution / 72.0;
double Units(double points) { return points * kUnitsPerPoint; }

// A4 with Word's default margins; the contents' page numbers stand right-aligned at 416 pt.
constexpr double kA4Width = 595.0, kA4Height = 842.0;
// The text width is what an equal right margin leaves: 595 - 90 - 90 = 415.
constexpr double kMarginLeft = 90.0, kMarginTop = 72.0, kMarginBottom = 72.0, kTextWidth = 415.0;
constexpr double kPageNumberTab = 416.0;

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The face of drawn pages at `points`, or nullopt (logged) without a QGuiApplication or when
// fontconfig has no such face: Qt would draw another face's glyphs or boxes instead.
std::optional<QFont> DrawingFace(double points, bool bold = false)
{
  // This test comes first because the font database may not be used without a QGuiApplication.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    LogInfo("pdflib: no QGuiApplication; pages cannot be drawn");
    return std::nullopt;
  }
  const QString family = Q(PdfFontFamily());
  if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
    LogInfo("pdflib: the face \"" + family.toStdString() + "\" is not installed; pages are not drawn");
    return std::nullopt;
  }
  QFont font(family);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// ExactMatch keeps the given size instead of snapping to a standard one close to it. With zero
// margins the painter's origin is the corner of the paper, so callers add their own margins. A
// wide page stays "portrait", as its width and height are passed as they are to appear.
QPageLayout PageOf(double width, double height)
{
  return QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// An empty file counts as not written. The error_code overloads make a missing file give false
// instead of an exception.
bool Written(const fs::path& output)
{
  std::error_code ec;
  return fs::is_regular_file(output, ec) && fs::file_size(output, ec) > 0;
}

// A writer and its painter on A4 pages, with the running position of a flow of paragraphs
// between the margins.
class Flow {
public:
  explicit Flow(const fs::path& output) : writer_(Q(output.string()))
  {
    // Resolution and layout are set before begin(), which starts the first page with them; that
    // page is why pages_ starts at 1.
    writer_.setResolution(kResolution);
    writer_.setCreator(QStringLiteral("Corvane"));
    writer_.setPageLayout(PageOf(kA4Width, kA4Height));
    ok_ = painter_.begin(&writer_);
  }
  bool ok() const { return ok_; }
  QPainter& painter() { return painter_; }
  QPaintDevice* device() { return &writer_; }
  int pages() const { return pages_; }
  bool finish() { return painter_.end(); }

  // Room for `height` units on this page, or a new page when it is not the top already.
  void need(double height)
  {
    // A paragraph moves to the next page as a whole. The limit is 842 - 72 = 770 pt, or 7700
    // units. The second test keeps a paragraph taller than a page from leaving an empty page
    // before it. Call this before reading y() to draw, since it may reset the position.
    if (y_ + height > Units(kA4Height - kMarginBottom) && y_ > Units(kMarginTop)) {
      writer_.newPage();
      ++pages_;
      y_ = Units(kMarginTop);
    }
  }
  double y() const { return y_; }
  void advance(double height) { y_ += height; }

private:
  // The writer is declared before the painter so that it is destroyed after it; a painter must not
  // outlive its device.
  QPdfWriter writer_;
  QPainter painter_;
  bool ok_ = false;
  int pages_ = 1;
  double y_ = Units(kMarginTop);
};

// A paragraph laid out in lines of at most `width` units, `spacing` units apart.
struct Laid {
  // QTextLayout can be neither copied nor moved, so the pointer lets a Laid be returned. Lines
  // taken from the layout refer back to it and are valid only while it lives.
  std::unique_ptr<QTextLayout> layout;
  double height = 0;
};
// Lines are set at a fixed pitch of `spacing`, whatever height the font reports, so the
// paragraph's height is the number of lines times `spacing`.
Laid LayOut(const QString& text, const QFont& font, QPaintDevice* device, double width, double spacing)
{
  Laid laid;
  laid.layout = std::make_unique<QTextLayout>(text, font, device);
  QTextOption option;
  // Breaking anywhere as a fallback keeps a long run without spaces within the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  laid.layout->setTextOption(option);
  laid.layout->beginLayout();
  for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
    line.setLineWidth(width);
    // Centres the line in its pitch: with a spacing of 192 and a line height of 160 the first line
    // starts at 16 and the second at 208. The width is set first, since that is what fits the text
    // into the line.
    line.setPosition(QPointF(0, laid.height + (spacing - line.height()) / 2));
    laid.height += spacing;
  }
  laid.layout->endLayout();
  if (laid.height == 0)
    laid.height = spacing; // an empty paragraph keeps its line
  return laid;
}

// Draws the laid lines from `left`, each centred in `width` when asked.
void DrawLines(QPainter& painter, const Laid& laid, double left, double top, double width, bool centred)
{
  for (int i = 0; i < laid.layout->lineCount(); ++i) {
    const QTextLine line = laid.layout->lineAt(i);
    // Uses the width of the text itself, as the line's own width is the full column. The line's
    // stored vertical position is added to `top` by draw().
    const double shift = centred ? (width - line.naturalTextWidth()) / 2 : 0;
    line.draw(&painter, QPointF(left + shift, top));
  }
}

} // namespace

// Makes one overlay page for each entry of `pages`, in the same size and order. The first
// `leadingPages` pages get the watermark but no number, and they are left out of the total. An
// empty list fails.
int DrawInfoOverlay(const std::vector<DisplayedPage>& pages, int leadingPages, const std::string& watermark,
                    const fs::path& output)
{
  const std::optional<QFont> numberFace = DrawingFace(10.5);
  const std::optional<QFont> markFace = DrawingFace(100);
  if (!numberFace || !markFace || pages.empty())
    return PdfDrawingFailed;
  QPdfWriter writer(Q(output.string()));
  writer.setResolution(kResolution);
  writer.setPageLayout(PageOf(pages.front().width, pages.front().height));
  QPainter painter;
  if (!painter.begin(&writer)) {
    LogInfo("pdflib: cannot draw the overlay into \"" + output.string() + "\"");
    return PdfDrawingFailed;
  }
  const QString mark = Q(watermark);
  // Measured once at 100 pt, so that the size for each page follows by proportion.
  const double markWidthAt100 = QFontMetricsF(*markFace, &writer).horizontalAdvance(mark);
  const QFontMetricsF numberMetrics(*numberFace, &writer);
  // Signed arithmetic: with more leading pages than pages the difference is negative instead of
  // wrapping round, and no page is numbered.
  const long long numbered = static_cast<long long>(pages.size()) - leadingPages;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      // A new layout takes effect with the next page, so it has to be set before newPage().
      writer.setPageLayout(PageOf(pages[i].width, pages[i].height));
      writer.newPage();
    }
    const double width = Units(pages[i].width), height = Units(pages[i].height);
    if (!mark.isEmpty() && markWidthAt100 > 0) {
      // Across the diagonal from the lower left to the upper right, over 60% of its length.
      const double diagonal = std::hypot(width, height);
      QFont face = *markFace;
      // On A4 the diagonal is about 10310 units, 60% of it 6186; a mark 3000 units wide at 100 pt
      // is drawn at about 206 pt. The clamp bounds very long and very short marks.
      face.setPointSizeF(std::clamp(100.0 * 0.6 * diagonal / markWidthAt100, 6.0, 400.0));
      const QFontMetricsF metrics(face, &writer);
      // Saved and restored so that the rotation, the moved origin and the opacity do not reach the
      // page number below.
      painter.save();
      painter.setFont(face);
      painter.setOpacity(0.25);
      painter.setPen(QColor(128, 128, 128));
      painter.translate(width / 2, height / 2);
      // The angle is negative because y grows downwards and positive angles turn clockwise.
      painter.rotate(-std::atan2(height, width) * 180.0 / std::numbers::pi);
      // drawText() takes the baseline, not the middle. With ascent 900 and descent 200 the
      // baseline goes 350 below the centre, and the text reaches 550 to either side.
      painter.drawText(QPointF(-metrics.horizontalAdvance(mark) / 2, (metrics.ascent() - metrics.descent()) / 2),
                       mark);
      painter.restore();
    }
    if (static_cast<long long>(i) >= leadingPages) {
      // With 10 pages and 2 leading ones, index 2 reads as page 1 of 8.
      const QString number = QStringLiteral("第 %1 页 共 %2 页")
                                 .arg(static_cast<long long>(i) - leadingPages + 1)
                                 .arg(numbered);
      painter.setFont(*numberFace);
      painter.setPen(Qt::black);
      // Centred in the bottom tenth of the page.
      const double baseline = height * 0.95 + (numberMetrics.ascent() - numberMetrics.descent()) / 2;
      painter.drawText(QPointF((width - numberMetrics.horizontalAdvance(number)) / 2, baseline), number);
    }
  }
  // end() completes the document, so the file can be judged only after it.
  if (!painter.end() || !Written(output)) {
    LogInfo("pdflib: the overlay \"" + output.string() + "\" was not written");
    return PdfDrawingFailed;
  }
  return PdfOk;
}

// `pages` receives the number of pages the contents take up, and is 0 on every failure.
int DrawContents(const SectionEntries& entries, const fs::path& output, int& pages)
{
  pages = 0;
  const std::optional<QFont> headingFace = DrawingFace(18, true);
  const std::optional<QFont> plainFace = DrawingFace(12);
  const std::optional<QFont> boldFace = DrawingFace(12, true);
  if (!headingFace || !plainFace || !boldFace)
    return PdfDrawingFailed;
  Flow flow(output);
  if (!flow.ok()) {
    LogInfo("pdflib: cannot draw the contents into \"" + output.string() + "\"");
    return PdfDrawingFailed;
  }
  QPainter& painter = flow.painter();
  painter.setPen(Qt::black);
  {
    const Laid heading =
        LayOut(QStringLiteral("目  录"), *headingFace, flow.device(), Units(kTextWidth), Units(18 * 1.8));
    DrawLines(painter, heading, Units(kMarginLeft), flow.y(), Units(kTextWidth), true);
    flow.advance(heading.height + Units(6));
  }
  const double spacing = Units(12 * 1.6);
  const double dotGap = Units(4);
  for (const SectionEntry& entry : entries) {
    const QFont& face = entry.level == 0 ? *boldFace : *plainFace;
    const QFontMetricsF metrics(face, flow.device());
    // startPage counts from 0, the printed number from 1.
    const QString page = QString::number(static_cast<long long>(entry.startPage) + 1);
    const double pageWidth = metrics.horizontalAdvance(page);
    // The indent is the width of that many spaces in the entry's own face, so it differs between
    // bold and plain entries.
    const double indent = metrics.horizontalAdvance(QString(EntryIndent(entry), QChar(' ')));
    const double tabRight = Units(kMarginLeft + kPageNumberTab);
    // A deep indent is cut so that the label starts at least 60 pt before the page number; less
    // the 12 pt gap, it keeps at least 48 pt to wrap in.
    const double left = std::min(Units(kMarginLeft) + indent, tabRight - pageWidth - Units(60));
    const double width = tabRight - pageWidth - Units(12) - left;
    const Laid label = LayOut(Q(EntryLabel(entry)), face, flow.device(), width, spacing);
    // The label is laid out before this call because its height depends on the wrapping. Asking
    // for all of it keeps label, dots and number on one page.
    flow.need(label.height);
    painter.setFont(face);
    DrawLines(painter, label, left, flow.y(), width, false);
    // The dot leader and the page number on the label's last line.
    const QTextLine last = label.layout->lineAt(std::max(0, label.layout->lineCount() - 1));
    // The line's position is relative to the label's top, so flow.y() is added to bring the number
    // onto the baseline of the last line.
    const double baseline = flow.y() + (last.isValid() ? last.y() + last.ascent() : metrics.ascent());
    const double leaderStart = left + (last.isValid() ? last.naturalTextWidth() : 0) + dotGap;
    const double leaderEnd = tabRight - pageWidth - dotGap;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // One dot every 4 pt, each in a cell 1 pt wide that must end before the gap in front of the
    // number. A last line that already reaches that far gets no dots.
    for (double x = leaderStart; x + Units(1) <= leaderEnd; x += dotGap)
      painter.drawEllipse(QPointF(x + Units(0.5), baseline - Units(0.6)), Units(0.6), Units(0.6));
    painter.restore();
    painter.drawText(QPointF(tabRight - pageWidth, baseline), page);
    flow.advance(label.height);
  }
  pages = flow.pages();
  if (!flow.finish() || !Written(output)) {
    LogInfo("pdflib: the contents \"" + output.string() + "\" were not written");
    // Takes back the count set just above, so that a caller does not reckon with pages that were
    // not written.
    pages = 0;
    return PdfDrawingFailed;
  }
  return PdfOk;
}

int DrawCover(const std::vector<CoverLine>& lines, const fs::path& output)
{
  // Proves that the face is available and serves as the base; each line then sets its own size on
  // a copy.
  const std::optional<QFont> plain = DrawingFace(10.5);
  if (!plain)
    return PdfDrawingFailed;
  Flow flow(output);
  if (!flow.ok()) {
    LogInfo("pdflib: cannot draw the cover into \"" + output.string() + "\"");
    return PdfDrawingFailed;
  }
  QPainter& painter = flow.painter();
  painter.setPen(Qt::black);
  flow.advance(Units(10.5 * 1.3)); // the empty paragraph the cover starts with
  for (const CoverLine& line : lines) {
    QFont face = *plain;
    face.setPointSizeF(line.size);
    const double spacing = Units(line.size * 1.3);
    const Laid laid = LayOut(Q(line.text), face, flow.device(), Units(kTextWidth), spacing);
    flow.need(laid.height);
    painter.setFont(face);
    DrawLines(painter, laid, Units(kMarginLeft), flow.y(), Units(kTextWidth), line.centred);
    // Blank lines have the pitch of the line they follow: at 16 pt that is 20.8 pt, so two add
    // 41.6 pt. They may run past the bottom margin; the next need() then starts a page at the top,
    // and the rest of the gap is dropped.
    flow.advance(laid.height + line.emptyAfter * spacing);
  }
  if (!flow.finish() || !Written(output)) {
    LogInfo("pdflib: the cover \"" + output.string() + "\" was not written");
    return PdfDrawingFailed;
  }
  return PdfOk;
}

} // namespace corvane::pdflib
