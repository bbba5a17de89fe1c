// Chinese text read back from every PDF producer of the suite (LibreOffice, wkhtmltopdf, Qt's
// QPdfWriter) exactly as it was typed, in each of the faces tender documents name; the faces
// that serve them come from the font rule of resources/fonts.

#include "core/files.h"
#include "platform/office/libreoffice.h"
#include "support/testdirs.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvane {
namespace {

using corvane::testing::ReadBytes;
using corvane::testing::SourceDir;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;

// Characters the Noto CJK faces draw with glyphs they share with radicals (页 ⻚, 文 ⽂, 工 ⼯,
// 用 ⽤, 人 ⼈, 民 ⺠).
const std::string kSentence = "第 1 页 投标文件制作工具专用 人民医院";
// What pdftotext writes for a page holding the sentence alone.
const std::string kReadBack = kSentence + "\n\n\f";

struct Face {
  const char* family;   // as a document names it
  const char* pdfFont;  // the font the PDF embeds for it (pdffonts, without the subset tag)
};
const Face kFaces[] = {
    {"宋体", "UMingCN"},     {"SimSun", "UMingCN"},          {"仿宋_GB2312", "UMingCN"},
    {"黑体", "WenQuanYiZenHei"}, {"SimHei", "WenQuanYiZenHei"}, {"楷体", "UKaiCN"},
    {"KaiTi", "UKaiCN"},
};

// Standard output of a command line made of our own test paths.
std::string Capture(const std::string& command)
{
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    out.append(buffer, n);
  }
  return out;
}

// The PDF reads back as the sentence, embeds the face of the rule, and is sound.
void ExpectReadsBackAsTyped(const fs::path& pdf, const Face& face)
{
  ASSERT_TRUE(fs::is_regular_file(pdf)) << pdf;
  EXPECT_EQ(Capture("pdftotext -q '" + pdf.string() + "' -"), kReadBack);
  // pdffonts lists one font a line, by its name with or without a subset tag ("BAAAAA+").
  const std::string fonts = Capture("pdffonts '" + pdf.string() + "'");
  const std::string name = face.pdfFont;
  EXPECT_TRUE(fonts.find("\n" + name + " ") != std::string::npos || fonts.find("+" + name + " ") != std::string::npos)
      << fonts;
  EXPECT_NE(Capture("qpdf --check '" + pdf.string() + "' 2>&1").find("No syntax or stream encoding errors"),
            std::string::npos);
}

class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    static int argc = 1;
    static char name[] = "pdffonts-tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

private:
  std::unique_ptr<QGuiApplication> app_;
};
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(FontRule, InstalledRuleIsTheTreeRule)
{
  // The program and the producers it starts read the installed rule (scripts/setup puts it there).
  const std::string tree = ReadBytes(SourceDir() / "resources/fonts/65-corvane-simsun.conf");
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(ReadBytes("/etc/fonts/conf.d/65-corvane-simsun.conf"), tree) << "run scripts/setup";
}

TEST(FontRule, QPdfWriterTextReadsBackAsTyped)
{
  TempDir dir;
  for (const Face& face : kFaces) {
    SCOPED_TRACE(face.family);
    const fs::path pdf = dir / (std::string(face.pdfFont) + "-" + std::to_string(&face - kFaces) + ".pdf");
    {
      QPdfWriter writer(QString::fromStdString(pdf.string()));
      writer.setPageSize(QPageSize(QPageSize::A4));
      writer.setResolution(300);
      QPainter painter(&writer);
      QFont font(QString::fromUtf8(face.family));
      font.setPointSize(14);
      painter.setFont(font);
      painter.drawText(300, 600, QString::fromStdString(kSentence));
    }
    ExpectReadsBackAsTyped(pdf, face);
  }
}

TEST(FontRule, WkhtmltopdfTextReadsBackAsTyped)
{
  TempDir dir;
  office::ChildProcessRunner runner;
  for (const Face& face : kFaces) {
    SCOPED_TRACE(face.family);
    const std::string stem = std::string(face.pdfFont) + "-" + std::to_string(&face - kFaces);
    WriteBytes(dir / (stem + ".html"),
               "<html><head><meta charset=\"utf-8\"></head><body><p style=\"font-family:'" +
                   std::string(face.family) + "'; font-size:14pt\">" + kSentence + "</p></body></html>");
    const office::RunResult run =
        runner.run({"wkhtmltopdf", "-q", "--disable-local-file-access", "--allow", dir.path().string(),
                    (dir / (stem + ".html")).string(), (dir / (stem + ".pdf")).string()},
                   1min);
    ASSERT_EQ(run.status, office::RunStatus::Exited) << run.detail;
    ExpectReadsBackAsTyped(dir / (stem + ".pdf"), face);
  }
}

TEST(RealOfficeFontRule, LibreOfficeTextReadsBackAsTyped)
{
  TempDir dir;
  office::ChildProcessRunner runner;
  office::LibreOfficeSettings settings;
  settings.workDir = dir.path();
  office::LibreOffice engine(settings, runner);
  if (!engine.available()) {
    GTEST_SKIP() << "soffice is not installed";
  }
  std::vector<office::PdfJob> jobs;
  for (const Face& face : kFaces) {
    const std::string stem = std::string(face.pdfFont) + "-" + std::to_string(&face - kFaces);
    const std::string family = face.family;
    WriteBytes(dir / (stem + ".fodt"), R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls><style:font-face style:name=")" + family + R"(" svg:font-family=")" + family + R"("/></office:font-face-decls>
 <office:automatic-styles><style:style style:name="P1" style:family="paragraph">
  <style:text-properties style:font-name=")" + family + R"(" style:font-name-asian=")" + family + R"(" fo:font-size="14pt" style:font-size-asian="14pt"/>
 </style:style></office:automatic-styles>
 <office:body><office:text><text:p text:style-name="P1">)" + kSentence + R"(</text:p></office:text></office:body>
</office:document>
)");
    jobs.push_back({dir / (stem + ".fodt"), dir / (stem + ".pdf")});
  }
  const std::vector<bool> done = engine.convertToPdf(jobs);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(kFaces[i].family);
    EXPECT_TRUE(done[i]);
    ExpectReadsBackAsTyped(jobs[i].target, kFaces[i]);
  }
}

} // namespace
} // namespace corvane
