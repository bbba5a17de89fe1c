// Takes screenshots of the main window for review, on a real X display (run it under
// `xvfb-run -a -s "-screen 0 1600x900x24"`): the welcome page and the information page,
// maximised and restored, and the information page with texts too long for their room; with a
// tender file, the tender document page and the edit page's foot after opening it.
// Usage: corvane_screens OUTPUT_FOLDER [TENDER.eps]
#include "app/form1.h"
#include "app/form1docs.h"
#include "app/form1open.h"
#include "app/form1tenderdocs.h"
#include "app/projectopen.h"
#include "app/seams.h"
#include "core/files.h"
#include "platform/ui/qtprompts.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QApplication app(argc, argv);
  app.setStyle("Fusion");
  QFont font = app.font();
  font.setFamilies({"Noto Sans CJK SC"});
  font.setPointSize(10);
  app.setFont(font);

  using namespace corvane;
  QtPrompts prompts;
  Form1Services services;
  services.prompts = &prompts;
  services.exeVersion = [] { return std::string("1.0.0.0"); };
  services.makeTempDir = [] { return std::filesystem::path(GetLongTempPath()); };
  Form1OpenServices openServices;
  openServices.readIdentifiers = [] { return model::PcIdentifiers{}; };
  auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
  services.openProject = [projectOpen](TForm1& f, const OpenRequest& request) { projectOpen->Run(f, request); };
  services.showTenderDocuments = ShowTenderDocuments;
  Form1Docs docs;
  docs.Plug(services);
  ConnectPendingSeams(services);
  const std::string tender = argc >= 3 ? argv[2] : "";
  TForm1 form(services, tender.empty() ? std::vector<std::string>{"corvane"} : std::vector<std::string>{"corvane", tender});
  prompts.setWindow(&form);
  docs.Attach(form);
  form.show();

  auto grab = [&](const char* name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).save(out + "/" + name + ".png");
  };
  struct Step {
    int delay;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {1200, [&] { grab("home-maximised"); }},
      {0, [&] { form.toggleMaximized(); }},
      {800, [&] { grab("home-restored"); }},
      {0, [&] { form.bt_btn_sy->click(); }},
      {500, [&] { grab("information-restored"); }},
      {0, [&] { form.toggleMaximized(); }},
      {800, [&] { grab("information-maximised"); }},
      {0, [&] {
         ProjectInfo info;
         const std::string name = "江城市人民医院门诊医技综合楼医疗设备及配套信息化系统采购项目（第二次）";
         info.cxlab_gys = "供应商：江城康达医疗器械有限公司第三分公司（联合体牵头人）";
         info.cxlab_xmbh = "招标项目编号：HNZC2026-0158-02";
         info.cxlab_xmmc = "招标项目名称：" + name;
         info.xx_top_lab_xmmc = name + name;
         info.xx_xmbh = "HNZC2026-0158-02";
         info.xx_kbsj = "20261215093000";
         info.xx_zbjg = "江城市政府采购中心";
         info.xx_kbdd = "江城市公共资源交易中心三楼开标三室（江城市新区政务服务中心B座，请携带身份证件并提前三十分钟到达签到）";
         form.session().ProjectOpened = true; // as after an open: the empty-page text goes
         form.ShowInformation(info);
         form.toggleMaximized();
       }},
      {800, [&] { grab("information-long-restored"); app.quit(); }},
  };
  // With a tender file: the start-up timer opens it, then the two pages are taken.
  const std::vector<Step> tenderSteps = {
      {4000, [&] { form.act_ckzbwj->trigger(); }},
      {800, [&] { grab("tender-documents-maximised"); }},
      {0, [&] { form.toggleMaximized(); }},
      {800, [&] { grab("tender-documents-restored"); }},
      {0, [&] { form.page_main->setCurrentWidget(form.tab_bjwj); }},
      {800, [&] { grab("edit-page-restored"); }},
      {0, [&] {
         form.session().CurrentDirId = "d12"; // the sample's PDF template
         form.services().previewTemplate(form);
       }},
      {1000, [&] { grab("pdf-viewer"); app.quit(); }},
  };
  int at = 0;
  for (const Step& step : tender.empty() ? steps : tenderSteps) {
    at += step.delay;
    QTimer::singleShot(at, &app, step.run);
  }
  return app.exec();
}
