// End to end with the real LibreOffice: the sample tender opened, a Word document imported into
// its common document section and a PDF into its per-package one, saved and opened again.
#include "app/docsections.h"
#include "app/form1.h"
#include "app/form1docs.h"
#include "app/form1open.h"
#include "app/form1save.h"
#include "core/files.h"
#include "core/programdir.h"
#include "docfixtures.h"
#include "platform/office/converterrunner.h"
#include "platform/office/libreoffice.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakePrompts;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Keeps one QApplication for the whole run, since widgets need it before the first window is made.
// QApplication goes on using argc and argv, so they are members declared before app_ and outlive
// it.
class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

private:
  int argc_ = 1;
  char name_[16] = "docimport_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// Registered while the globals are set up, before the tests run; GoogleTest takes ownership of the
// object and deletes it.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The sentence in the body is searched for again in the converted PDF at the end of the test, so
// both places must change together.
constexpr const char* kFlatText = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text><text:p>投标函：我方承诺按招标文件要求供货</text:p></office:text></office:body>
</office:document>
)";

// The runner's verdict is dropped; a program that failed shows up when the caller misses the text
// it looks for.
std::string Output(const std::vector<std::string>& argv)
{
  office::ChildProcessRunner runner;
  std::string out;
  runner.runForOutput(argv, std::chrono::seconds(60), out);
  return out;
}

// A window with the open, the save and the document plug; Office usable.
struct Window {
  // The services are filled in completely before the form is created from them. The wait at the
  // end gives the Office test up to 500 rounds of 10 ms, about 5 seconds, with events running.
  // Running out of time is no error here, so the test checks OfficeUsable afterwards.
  explicit Window(const fs::path& temp)
  {
    services.prompts = &prompts;
    services.makeTempDir = [temp] { return temp; };
    services.testOfficeVba = [](std::string&, const fs::path&) { return 0; };
    Form1OpenServices openServices;
    openServices.readIdentifiers = [] { return model::PcIdentifiers{}; };
    // Shared because the lambda below goes into a std::function, which needs a copyable capture,
    // and has to keep the object alive after this constructor returns.
    auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
    services.openProject = [projectOpen](TForm1& f, const OpenRequest& request) { projectOpen->Run(f, request); };
    services.saveProject = SaveProject;
    docs.Plug(services);
    form = std::make_unique<TForm1>(services, std::vector<std::string>{"corvane"});
    form->show();
    for (int i = 0; i < 500 && !form->OfficeTestDone(); ++i)
      QTest::qWait(10);
  }
  FakePrompts prompts;
  Form1Services services;
  Form1Docs docs;
  // Declared last and so destroyed first, while the prompts, services and document plug set up for
  // it still exist.
  std::unique_ptr<TForm1> form;
};

model::XMLXXNR ImportedItem(const model::XMLPROJECT& project, const std::string& dirId)
{
  // Insists on exactly one content and one POST: a doubled import gives the empty handle, just as
  // an unknown section does, and the caller's ASSERT stops the test.
  for (const model::XMLDIRECTORY& d : project.DIRECTORIES())
    if (d.ID() == dirId && d.CONTENTS().Count() == 1 && d.CONTENTS()[0].POSTDATA().Count() == 1)
      return d.CONTENTS()[0].POSTDATA()[0].XXNRS()[0];
  return {};
}

TEST(DocumentImport, WordAndPdfImportedSavedAndReopened)
{
  TempDir programDir, temp, sample, projects, made;
  SetProgramDirForTesting(programDir.path());
  ASSERT_TRUE(testing::MakeSampleTender(sample.path()));
  const fs::path project = projects / "sample.eps";
  // Saving rewrites the project file, so the test works on a copy of the sample.
  fs::copy_file(sample / "HNZC2026-0158.eps", project);

  // The Word document, made from flat ODF by LibreOffice itself.
  WriteBytes(made / "letter.fodt", kFlatText);
  {
    office::ChildProcessRunner runner;
    office::LibreOfficeSettings settings;
    settings.workDir = made / "lo";
    fs::create_directories(settings.workDir);
    office::LibreOffice engine(settings, runner);
    ASSERT_TRUE(engine.convert(made / "letter.fodt", made / "投标函.docx", "docx:MS Word 2007 XML"));
  }
  WriteBytes(made / "方案.pdf", testing::MakePdf({"After-sales service plan, lot 02"}));

  // Carried out of the block, since the first window is gone by the time the saved file is opened
  // again.
  std::string docxName, docxPdf, pdfName;
  {
    Window w(temp.path());
    ASSERT_TRUE(w.form->OfficeUsable());
    w.prompts.files.push_back(project.string());
    w.form->act_openfielExecute();
    ASSERT_TRUE(w.form->session().ProjectOpened);

    w.form->session().CurrentDirId = "d11";
    // The common section takes no package; the per-package section d12 below is filled for pkg02.
    w.form->session().CurrentPkgId = "";
    w.prompts.files.push_back((made / "投标函.docx").string());
    w.form->services().importBidDoc(*w.form);
    w.form->session().CurrentDirId = "d12";
    w.form->session().CurrentPkgId = "pkg02";
    w.prompts.files.push_back((made / "方案.pdf").string());
    w.form->services().importBidDoc(*w.form);
    const std::vector<std::string> shown = w.prompts.shownTexts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), DocText::kUploadDone), 2);

    const model::XMLXXNR word = ImportedItem(w.form->session().CurProject, "d11");
    const model::XMLXXNR pdf = ImportedItem(w.form->session().CurProject, "d12");
    ASSERT_TRUE(word && pdf);
    docxName = word.NRZ();
    docxPdf = word.ZHWJ();
    pdfName = pdf.NRZ();
    // A Word import records its converted PDF in ZHWJ; a PDF needs no conversion and leaves it
    // empty.
    EXPECT_FALSE(docxPdf.empty());
    EXPECT_EQ(pdf.ZHWJ(), "");

    ASSERT_TRUE(w.form->FnrChanged);
    w.form->act_savefileExecute();
    EXPECT_FALSE(w.form->FnrChanged) << (w.prompts.shownTexts().empty() ? "" : w.prompts.shownTexts().back());
    // Cleared after a failed save too, so that the window goes away with no change pending.
    w.form->FnrChanged = false;
  }

  // Packed: an independent reader lists the three files in the project file.
  const std::string listing = Output({"unzip", "-Z1", project.string()});
  // unzip -Z1 prints one name per line; the newline in the search keeps a name from matching the
  // start of a longer one.
  for (const std::string& name : {docxName, docxPdf, pdfName})
    EXPECT_NE(listing.find(name + "\n"), std::string::npos) << name;

  // Opened again: both entries are there, listed as kinds 7 and 16, the files as imported.
  Window again(temp.path());
  again.prompts.files.push_back(project.string());
  again.form->act_openfielExecute();
  ASSERT_TRUE(again.form->session().ProjectOpened);
  const ProjectSession& s = again.form->session();
  const model::XMLXXNR word = ImportedItem(s.CurProject, "d11");
  const model::XMLXXNR pdf = ImportedItem(s.CurProject, "d12");
  ASSERT_TRUE(word && pdf);
  EXPECT_EQ(word.NRZ(), docxName);
  EXPECT_EQ(word.ZHWJ(), docxPdf);
  EXPECT_EQ(pdf.NRZ(), pdfName);
  // Climbs from the item through XXNRS to its POST, whose BBH names the package.
  EXPECT_EQ(std::string(pdf.raw().parent().parent().child("BBH").text().get()), "pkg02");
  std::vector<std::pair<std::string, int>> listed;
  for (const model::XMLFILE_& file : s.CurAnnex)
    listed.emplace_back(file.WJM(), file.WJLB());
  for (const auto& expected : std::vector<std::pair<std::string, int>>{{docxName, 7}, {docxPdf, 16}, {pdfName, 7}})
    EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end()) << expected.first;
  // Equal hashes show that import, saving and reopening left the content of the chosen files
  // alone.
  EXPECT_EQ(FileMD5(s.ProjectDir / docxName), FileMD5(made / "投标函.docx"));
  EXPECT_EQ(FileMD5(s.ProjectDir / pdfName), FileMD5(made / "方案.pdf"));
  const std::string text = Output({"pdftotext", (s.ProjectDir / docxPdf).string(), "-"});
  EXPECT_NE(text.find("投标函：我方承诺按招标文件要求供货"), std::string::npos) << text;
  EXPECT_NE(Output({"qpdf", "--check", (s.ProjectDir / docxPdf).string()}).find("No syntax or stream encoding errors"),
            std::string::npos);
  // The setting outlasts this test, while the temporary folder it names does not.
  SetProgramDirForTesting({});
}

} // namespace
} // namespace corvane
