// MergePdfFileList and PDFAddInfo against the qpdf command line doing the same structural work
// on the same files, in interleaved rounds of child processes (each run's time and peak memory
// its own). The ratios to hold: merge ≤ 1.2, numbering ≤ 1.5 (ours also draws the overlay).

#include "benchtree.h"
#include "platform/pdflib/pdfdraw.h"
#include "platform/pdflib/pdflib.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvane::bench;
namespace pdflib = corvane::pdflib;

namespace {

// Runs `work` with a QGuiApplication of its own (in the child, never in this process).
int WithGui(const std::function<int()>& work)
{
  int argc = 1;
  char name[] = "pdfbench";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  return work();
}

// Text of twenty CJK characters starting at `first`, so that every file draws its own glyphs.
QString Characters(char32_t first)
{
  QString text;
  for (char32_t c = first; c < first + 20; ++c)
    text += QString::fromUcs4(&c, 1);
  return text;
}

bool DrawPages(const fs::path& file, int pages, char32_t first, int step)
{
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(300);
  QPainter painter(&writer);
  QFont font(QStringLiteral("AR PL UMing CN"));
  font.setPointSize(14);
  painter.setFont(font);
  for (int i = 0; i < pages; ++i) {
    if (i > 0)
      writer.newPage();
    painter.drawText(200, 400, Characters(first + static_cast<char32_t>(i * step)));
  }
  return painter.end();
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Series {
  std::vector<double> seconds;
  double peakMb = 0;
  bool ok = true;
  void add(const Measure& m)
  {
    seconds.push_back(m.seconds);
    peakMb = std::max(peakMb, m.peakMb);
    ok = ok && m.ok;
  }
};

void Report(const char* what, const Series& ours, const Series& theirs, double limit)
{
  const double ratio = Median(ours.seconds) / Median(theirs.seconds);
  std::printf("%-28s ours %7.3f s (peak %6.1f MB)  qpdf %7.3f s (peak %6.1f MB)  ratio %.2f (limit %.1f) %s%s\n", what,
              Median(ours.seconds), ours.peakMb, Median(theirs.seconds), theirs.peakMb, ratio, limit,
              ratio <= limit ? "ok" : "TOO SLOW", ours.ok && theirs.ok ? "" : "  FAILED");
}

} // namespace

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "corvane-pdfbench";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  fs::remove_all(work);
  fs::create_directories(work);

  // The inputs: 100 one-page files (each its own subset) and one 1,000-page file with its overlay.
  std::vector<std::string> singles;
  for (int i = 0; i < 100; ++i)
    singles.push_back((work / ("single" + std::to_string(i) + ".pdf")).string());
  const fs::path thousand = work / "thousand.pdf", overlay = work / "numbers.pdf";
  const Measure made = InChild([&] {
    return WithGui([&] {
      for (int i = 0; i < 100; ++i) {
        if (!DrawPages(singles[static_cast<std::size_t>(i)], 1, U'\u4E00' + static_cast<char32_t>(i * 40), 0))
          return 1;
      }
      if (!DrawPages(thousand, 1000, U'\u4E00', 7))
        return 1;
      const std::vector<pdflib::DisplayedPage> pages(1000, pdflib::DisplayedPage{595, 842});
      return pdflib::DrawInfoOverlay(pages, 0, "投标专用 HNZC2026-0158", overlay);
    });
  });
  if (!made.ok) {
    std::fprintf(stderr, "pdfbench: the inputs could not be drawn\n");
    return 1;
  }

  std::vector<std::string> qpdfMerge{"qpdf", "--empty", "--pages"};
  qpdfMerge.insert(qpdfMerge.end(), singles.begin(), singles.end());
  qpdfMerge.insert(qpdfMerge.end(), {"--", (work / "merged-qpdf.pdf").string()});
  const std::vector<std::string> qpdfOverlay{"qpdf", thousand.string(), "--overlay", overlay.string(), "--",
                                             (work / "numbered-qpdf.pdf").string()};
  Series mergeOurs, mergeQpdf, numberOurs, numberQpdf;
  for (int round = 0; round < rounds; ++round) {
    mergeOurs.add(InChild([&] { return pdflib::MergePdfFileList(singles, work / "merged-ours.pdf"); }));
    mergeQpdf.add(Program(qpdfMerge, work));
    numberOurs.add(InChild([&] {
      return WithGui([&] {
        return pdflib::PDFAddInfo(thousand, work / "numbered-ours.pdf", 0, "投标专用 HNZC2026-0158",
                                  "0123456789ABCDEF0123456789ABCDEF", 0, 0, pdflib::SectionEntries());
      });
    }));
    numberQpdf.add(Program(qpdfOverlay, work));
  }
  std::printf("%d interleaved rounds, medians\n", rounds);
  Report("merge 100 one-page PDFs", mergeOurs, mergeQpdf, 1.2);
  Report("number 1,000 pages", numberOurs, numberQpdf, 1.5);
  return 0;
}
