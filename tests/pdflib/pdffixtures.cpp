/*
 * Makes small PDFs, runs command-line PDF tools on them and reduces their text to a form tests can
 * compare. Drawn fixtures go through Qt and depend on the application object that a gtest global
 * environment creates before the first test. Everything that reads a PDF goes through Shell, which
 * takes one command string, with paths passed through Quoted, and returns the exit status and
 * standard output together. SettingsFile is separate: it changes an environment variable of the
 * whole process, so its lifetime bounds what other code sees.
 */
#include "pdffixtures.h"

#include "support/testdirs.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvane::testing {

namespace {

class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    // Static because QGuiApplication keeps references to argc and argv, which must outlive it.
    static int argc = 1;
    static char name[] = "pdflib-tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  // Destroys the application before static destruction begins, while Qt's own globals still exist.
  void TearDown() override { app_.reset(); }

private:
  std::unique_ptr<QGuiApplication> app_;
};
// Registration has to happen before RUN_ALL_TESTS, hence a namespace-scope initialiser. gtest owns
// the environment and deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QPageLayout Layout(double width, double height)
{
  // ExactMatch stops Qt from snapping to a nearby standard size. Portrait keeps width and height
  // as given, even for a wide page such as 1191 x 842.
  return QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

} // namespace

void MakePdf(const fs::path& file, const std::vector<FixturePage>& pages)
{
  if (pages.empty())
    throw std::invalid_argument("no pages");
  {
    // The inner block ends the painter, then the writer, which completes the file before it is
    // checked below.
    QPdfWriter writer(QString::fromStdString(file.string()));
    // At 72 dpi one drawing unit is one point, so the text position (40, 60) is in points.
    writer.setResolution(72);
    writer.setPageLayout(Layout(pages[0].width, pages[0].height));
    QPainter painter(&writer);
    QFont font(QStringLiteral("AR PL UMing CN"));
    font.setPointSize(20);
    painter.setFont(font);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i > 0) {
        // A new layout applies from the next page on, so it has to be set before newPage.
        writer.setPageLayout(Layout(pages[i].width, pages[i].height));
        writer.newPage();
      }
      painter.drawText(QPointF(40, 60), QString::fromStdString(pages[i].text));
    }
  }
  if (!fs::is_regular_file(file))
    throw std::runtime_error("fixture not written: " + file.string());
}

void MakeFormPdf(const fs::path& file)
{
  const fs::path source = file.string() + ".src";
  // Object 6 is both the form field and a page annotation, and object 7 is a link on the same
  // page.
  WriteBytes(source, R"(%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /NeedAppearances true >> >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R
  /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >> endobj
4 0 obj << /Length 38 >> stream
BT /F1 24 Tf 50 150 Td (FORM) Tj ET
endstream endobj
5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj
6 0 obj << /Type /Annot /Subtype /Widget /FT /Tx /T (bidder) /V (ACME) /Rect [50 50 250 80] /P 3 0 R /F 4 >> endobj
7 0 obj << /Type /Annot /Subtype /Link /Rect [50 200 250 230] /Border [0 0 0]
  /A << /S /URI /URI (https://bid.example.invalid/notice) >> >> endobj
trailer << /Root 1 0 R /Size 8 >>
%%EOF
)");
  // Exit 3: written with warnings (the source has no cross-reference table; qpdf makes one).
  const Ran fixed = Shell("qpdf " + Quoted(source) + " " + Quoted(file) + " 2>/dev/null");
  if (fixed.status != 0 && fixed.status != 3)
    throw std::runtime_error("qpdf could not make the form fixture");
  fs::remove(source);
}

Ran Shell(const std::string& command)
{
  // The default status of -1 is what callers get when popen fails.
  Ran ran;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return ran;
  char buffer[8192];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    ran.out.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal has no exit code and also gives -1.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

std::string Quoted(const fs::path& path)
{
  std::string out = "'";
  // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : path.string())
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string PageText(const fs::path& pdf, int page, const std::string& mode)
{
  const std::string n = std::to_string(page);
  // The mode goes in unquoted so that an empty one adds no argument. The status is dropped, so a
  // failed run looks like an empty page.
  return Shell("pdftotext -q -enc UTF-8 " + mode + " -f " + n + " -l " + n + " " + Quoted(pdf) + " -").out;
}

namespace {
// Length of the white space at `at` (ASCII blanks, NBSP, the ideographic space), 0 for none.
std::size_t BlankAt(const std::string& text, std::size_t at)
{
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
    return 1;
  // C2 and E3 only start a character in UTF-8, so these matches cannot begin inside another one.
  // compare clamps at the end of the text, so a cut-off sequence does not match.
  if (text.compare(at, 2, "\xC2\xA0") == 0)
    return 2;
  if (text.compare(at, 3, "\xE3\x80\x80") == 0)
    return 3;
  return 0;
}
} // namespace

std::string Squeezed(const std::string& text)
{
  std::string out;
  bool blank = false;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = BlankAt(text, i)) {
      blank = true;
      i += n;
      continue;
    }
    // A blank is written only once a later character arrives, which trims the end; the check on
    // out trims the start. "  A \n B " becomes "A B".
    if (blank && !out.empty())
      out += ' ';
    blank = false;
    out += text[i++];
  }
  return out;
}

std::string WithoutBlanks(const std::string& text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = BlankAt(text, i))
      i += n;
    else
      out += text[i++];
  }
  return out;
}

int PdfinfoPages(const fs::path& pdf)
{
  const Ran info = Shell("pdfinfo " + Quoted(pdf) + " 2>/dev/null");
  const std::size_t at = info.out.find("\nPages:");
  if (info.status != 0 || at == std::string::npos)
    return -1;
  // Skips the 7 characters of "\nPages:"; atoi passes over the padding before the number.
  return std::atoi(info.out.c_str() + at + 7);
}

bool QpdfCheckClean(const fs::path& pdf)
{
  const Ran check = Shell("qpdf --check " + Quoted(pdf) + " 2>&1");
  return check.status == 0 && check.out.find("No syntax or stream encoding errors found") != std::string::npos;
}

SettingsFile::SettingsFile(const fs::path& dir, const std::string& text)
{
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (const char* old = std::getenv("CORVANE_CONFIG"))
    saved_ = old;
  WriteBytes(dir / "corvane.ini", text);
  setenv("CORVANE_CONFIG", (dir / "corvane.ini").c_str(), 1);
}

SettingsFile::~SettingsFile()
{
  // The optional tells a variable that was unset from one that was set but empty, so each is
  // restored as it was.
  if (saved_)
    setenv("CORVANE_CONFIG", saved_->c_str(), 1);
  else
    unsetenv("CORVANE_CONFIG");
}

} // namespace corvane::testing
