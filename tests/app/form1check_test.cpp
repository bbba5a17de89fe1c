// The bid data check on the real main window: the sample tender opened by the real open, the
// window's check over its session, the seam as the section confirm calls it, and the rows
// shown by the check-result dialog.
//
// With CORVANE_SCREENSHOT_DIR set (and a display: QT_QPA_PLATFORM=xcb under xvfb-run), the
// dialog is also saved there as "frmjyjg-sample.png" for looking at.
#include "app/form1.h"
#include "app/form1check.h"
#include "app/form1open.h"

#include "core/maindm.h"
#include "core/programdir.h"
#include "forms/contentjy.h"
#include "forms/maindmsources.h"
#include "generate/bidcheck.h"
#include "model/xmlbind.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <QApplication>
#include <QTableView>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <cstdlib>

namespace corvane {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::TempDir;
using Row = std::array<std::string, 4>;
using Rows = std::vector<Row>;

Rows TableRows(const MemTable& t)
{
  Rows out;
  for (int r = 0; r < t.recordCount(); ++r) {
    Row row;
    const char* names[] = {"dirname", "pkgname", "nr", "SM"};
    for (std::size_t f = 0; f < 4; ++f)
      row[f] = FieldValueText(t.valueAt(r, t.fieldIndex(names[f])));
    out.push_back(row);
  }
  return out;
}

struct SampleWindow {
  SampleWindow()
  {
    SetProgramDirForTesting(programDir.path());
    made = testing::MakeSampleTender(sample.path());
    services.prompts = &prompts;
    services.makeTempDir = [this] { return temp.path(); };
    services.exeVersion = [] { return std::string("1.0.0.0"); };
    Form1OpenServices openServices;
    openServices.readIdentifiers = [] { return model::PcIdentifiers{}; };
    openServices.clock = [] { return model::LocalDateTime{2026, 12, 19, 8, 0, 0}; };
    auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
    services.openProject = [projectOpen](TForm1& form, const OpenRequest& request) { projectOpen->Run(form, request); };
    // As the program plugs it in, without a conversion engine: the sample has no workbook.
    services.checkBidData = [](TForm1& form, const std::string& dirId, const std::string& pkgId, int mode) {
      return CheckBidData(form, nullptr, dirId, pkgId, mode);
    };
    form.emplace(services, std::vector<std::string>{"corvane"});
    form->mainDM = &dm;
    if (made) {
      prompts.files.push_back((sample / "HNZC2026-0158.eps").string());
      form->act_openfielExecute();
    }
  }
  ~SampleWindow() { SetProgramDirForTesting({}); }

  TempDir programDir, temp, sample;
  bool made = false;
  FakePrompts prompts;
  Form1Services services;
  MainDM dm;
  std::optional<TForm1> form;
};

// A window whose check-result rows are shown by the dialog as the data module's source.
std::vector<Row> DialogRows(TfrmJyjg& dialog)
{
  std::vector<Row> out;
  QAbstractItemModel* model = dialog.grid->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    Row row;
    for (int c = 0; c < 4 && c < model->columnCount(); ++c)
      row[static_cast<std::size_t>(c)] = model->index(r, c).data().toString().toStdString();
    out.push_back(row);
  }
  return out;
}

TEST(Form1CheckBidData, TheSampleOpenedByTheRealOpenGivesItsRows)
{
  SampleWindow w;
  ASSERT_TRUE(w.made);
  ASSERT_TRUE(w.form->session().ProjectOpened);
  ProjectSession& session = w.form->session();

  // As opened, no package is chosen (pkg01's SFXY is empty, pkg02's 0); of the sections
  // without packages only the letter of bid (a document section) has nothing imported yet.
  const Row letterOfBid = {"投标函", "", "投标函", "未录入"};
  EXPECT_TRUE(w.form->checkBidData("", "", 0));
  EXPECT_EQ(TableRows(w.dm.jyMemTable), (Rows{letterOfBid}));

  // The supplier bids for both packages; pkg02 has no entries yet, and the technical
  // document of pkg01 is gone from the work folder.
  session.CurProject.PACKAGES()[0].setSFXY(1);
  session.CurProject.PACKAGES()[1].setSFXY(1);
  std::filesystem::remove(session.ProjectDir / "resources/tb/B7E2C1D04F3A4E9B8C6D5A4B3C2D1E0F.doc");
  const std::string before = session.CurProject.Xml();
  const Row missingDocument = {"技术文件", "", "技术方案", "内容缺录"};
  const Rows all = {{"投标报价表", "全自动生化分析仪", "开标一览表", "未录入"},
                    {"投标报价表", "全自动生化分析仪", "分项报价表", "未录入"},
                    letterOfBid,
                    {"售后服务方案", "彩色多普勒超声诊断仪", "售后服务方案", "未录入"},
                    {"售后服务方案", "全自动生化分析仪", "售后服务方案", "未录入"},
                    missingDocument};
  EXPECT_TRUE(w.form->checkBidData("", "", 0));
  EXPECT_EQ(TableRows(w.dm.jyMemTable), all);
  EXPECT_TRUE(session.CurProject.Xml() == before) << "the check changed the project";

  // Shown by the check-result dialog over the data module's source.
  MainDMSources sources(w.dm);
  TfrmJyjg& dialog = frmJyjg();
  dialog.setDataSource(&sources.jyDataSource);
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(DialogRows(dialog), all);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "校验结果");
  if (const char* dir = std::getenv("CORVANE_SCREENSHOT_DIR")) {
    EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(dir) + "/frmjyjg-sample.png"));
  }
  dialog.hide();
  dialog.setDataSource(nullptr);

  // The seam as the section confirm calls it: the section, its package and mode 2. The
  // attachment-file rule still covers the whole project.
  EXPECT_TRUE(w.services.checkBidData(*w.form, "d0201", "pkg02", 2));
  EXPECT_EQ(TableRows(w.dm.jyMemTable), (Rows{all[0], all[1], missingDocument}));
  EXPECT_TRUE(w.form->services().checkBidData(*w.form, "d0201", "pkg01", 2));
  EXPECT_EQ(TableRows(w.dm.jyMemTable), (Rows{missingDocument}));
}

TEST(Form1CheckBidData, FaultsReachTheCallerWithTheDisplayResumed)
{
  SampleWindow w;
  ASSERT_TRUE(w.made);
  ASSERT_TRUE(w.form->session().ProjectOpened);
  // A content whose LX is no integer.
  pugi::xml_node lx = w.form->session().CurProject.raw().child("DIRECTORIES").child("DIRECTORY").child("CONTENTS").child("CONTENT").child("LX");
  ASSERT_TRUE(lx);
  lx.text().set("一");
  EXPECT_THROW(w.form->checkBidData("", "", 0), model::ConversionError);
  EXPECT_FALSE(w.dm.jyMemTable.controlsDisabled());

  // Without a data module or without the seam the call is refused, not run half.
  w.form->mainDM = nullptr;
  EXPECT_THROW(w.form->checkBidData("", "", 0), std::logic_error);
  w.form->services().checkBidData = nullptr;
  EXPECT_THROW(w.form->checkBidData("", "", 0), std::logic_error);
}

} // namespace
} // namespace corvane
