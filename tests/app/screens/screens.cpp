// Takes screenshots of the main window for review, on a real X display (run it under
// `xvfb-run -a -s "-screen 0 1600x900x24"`): the welcome page and the information page,
// maximised and restored, and the information page with texts too long for their room.
// Usage: corvane_screens OUTPUT_FOLDER
#include "app/form1.h"
#include "app/projectopen.h"
#include "app/seams.h"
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
  ConnectPendingSeams(services);
  TForm1 form(services, {"corvane"});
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
  int at = 0;
  for (const Step& step : steps) {
    at += step.delay;
    QTimer::singleShot(at, &app, step.run);
  }
  return app.exec();
}
