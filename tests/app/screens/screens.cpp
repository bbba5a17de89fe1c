// Takes screenshots of the main window for review, on a real X display (run it under
// `xvfb-run -a -s "-screen 0 1600x900x24"`): the welcome page and the information page,
// maximised and restored. Usage: corvane_screens OUTPUT_FOLDER
#include "app/form1.h"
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
      {800, [&] { grab("information-maximised"); app.quit(); }},
  };
  int at = 0;
  for (const Step& step : steps) {
    at += step.delay;
    QTimer::singleShot(at, &app, step.run);
  }
  return app.exec();
}
