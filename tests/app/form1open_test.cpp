// The open command on the real main window (Qt offscreen): the sample tender made by
// make-sample, opened through the window's adapter, fills the pages it shows.
#include "app/form1.h"
#include "app/form1open.h"

#include "core/programdir.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace corvane {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::TempDir;

TEST(Form1ProjectOpen, TheSampleFillsTheInformationAndPackagePages)
{
  TempDir programDir, temp, sample;
  SetProgramDirForTesting(programDir.path());
  ASSERT_TRUE(testing::MakeSampleTender(sample.path()));
  FakePrompts prompts;
  Form1Services services;
  services.prompts = &prompts;
  services.makeTempDir = [&temp] { return temp.path(); };
  services.exeVersion = [] { return std::string("1.0.0.0"); };
  Form1OpenServices openServices;
  openServices.readIdentifiers = [] { return model::PcIdentifiers{}; }; // no network in tests
  openServices.clock = [] { return model::LocalDateTime{2026, 12, 19, 8, 0, 0}; };
  auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
  services.openProject = [projectOpen](TForm1& form, const OpenRequest& request) { projectOpen->Run(form, request); };
  TForm1 form(services, {"corvane"});

  prompts.files.push_back((sample / "HNZC2026-0158.eps").string());
  form.act_openfielExecute();

  ASSERT_TRUE(form.session().ProjectOpened) << (prompts.shownTexts().empty() ? "" : prompts.shownTexts().back());
  EXPECT_EQ(form.page_main->currentWidget(), form.tab_xx);
  EXPECT_TRUE(form.bt_btn_sy->isChecked());
  EXPECT_FALSE(form.act_openfiel->isEnabled());
  EXPECT_FALSE(form.FisLocked());
  EXPECT_EQ(form.xx_top_lab_xmmc->text().toStdString(), "江城市人民医院医疗设备采购项目");
  auto* list = form.xzbd_pnl4->findChild<QTreeWidget*>("xzbd_listb");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "01[彩色多普勒超声诊断仪]");
  EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
  auto* hint = form.xzbd_pnl4->findChild<QLabel*>("dxLayoutGroup113");
  ASSERT_NE(hint, nullptr);
  EXPECT_FALSE(hint->isHidden());
  auto* number = form.dxLayoutGroup8->findChild<QLabel*>("xx_xmbh");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->text().toStdString(), form.session().CurProject.ZBBH());
  auto* header = form.dxLayoutGroup8->findChild<QLabel*>("cxlab_gys");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->text().toStdString(), "供应商：" + form.session().CurProject.GYSMC());
  auto* method = form.xzbd_pnl4->findChild<QLabel*>("xzbd_cgfs");
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->text().toStdString(), form.session().CurProject.CGFS());
  SetProgramDirForTesting({});
}

} // namespace
} // namespace corvane
