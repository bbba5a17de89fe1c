/*
 * Runs the program from logger start to event loop end, taking its outside parts from the services
 * struct. The order of the local objects matters, because they are destroyed in reverse on each
 * return: the logger stop is set up first and so runs last, and the lock, prompts and application
 * object outlive the windows. An empty callback is skipped, except that a missing prompt port ends
 * the run.
 */
#include "app/startup.h"

#include "app/form1.h"
#include "app/glyphs.h"
#include "app/qttranslations.h"
#include "app/singleinstance.h"

#include <QApplication>
#include <QFont>

namespace corvane {

namespace {

// Called before the prompts and forms are made, so they come up with this style and font.
void SetUpLook(QApplication& app)
{
  app.setStyle("Fusion");
  QFont font = app.font();
  font.setFamilies({"Noto Sans CJK SC", "Microsoft YaHei", "WenQuanYi Micro Hei", "Source Han Sans SC"});
  font.setPointSize(10);
  app.setFont(font);
  app.setWindowIcon(ProgramIcon());
  app.setApplicationName("corvane");
  app.setApplicationDisplayName(TForm1::kTitle);
}

} // namespace

int RunCorvane(int argc, char** argv, StartupServices services)
{
  if (services.startLogger)
    services.startLogger();
  auto log = [&services](const std::string& text) {
    if (services.window.logInfo)
      services.window.logInfo(text);
  };
  // Runs on the early returns too, and after the destructors of everything declared below it.
  struct StopLogger {
    std::function<void()>& stop;
    ~StopLogger()
    {
      if (stop)
        stop();
    }
  } stopLogger{services.stopLogger};

  QApplication app(argc, argv);
  SetUpLook(app);
  if (std::string where; !InstallQtTranslations(app, where))
    log("Qt's own dialogs stay untranslated: " + where);
  std::unique_ptr<Prompts> prompts = services.makePrompts ? services.makePrompts() : nullptr;
  if (!prompts) {
    log("no prompt port; Corvane cannot talk to the user and ends");
    return 2;
  }

  SingleInstanceLock lock = SingleInstanceLock::Acquire(kInstanceLockName, services.lockFolder);
  if (lock.status() == SingleInstanceLock::Status::AlreadyRunning) {
    prompts->message(kAlreadyRunningText, kAlreadyRunningCaption, PromptIcon::Information);
    return 1;
  }
  // Only a lock held elsewhere stops the start; a failed one is logged and the program goes on
  // unguarded.
  if (lock.status() == SingleInstanceLock::Status::Failed)
    log("the single-instance lock could not be taken (" + lock.error() + "); starting without it");

  // The arguments as the system handed them (QApplication has taken its own options out of
  // argv): a tender file named in GBK bytes still names that file.
  std::vector<std::string> args(argv, argv + argc);

  // The window services get a plain pointer, which stays valid because prompts is declared before
  // main and outlives it.
  services.window.prompts = prompts.get();
  // Forms are freed in the reverse order of their creation, the main window last.
  auto main = std::make_unique<TForm1>(services.window, args);
  if (services.mainWindowCreated)
    services.mainWindowCreated(*main);
  if (services.formCreated)
    services.formCreated("TForm1");
  std::vector<std::shared_ptr<void>> forms;
  for (const std::string& name : LongLivedFormNames()) {
    if (name == "TForm1")
      continue;
    auto it = services.forms.find(name);
    if (it == services.forms.end() || !it->second) {
      log("form " + name + " is not part of this build");
      continue;
    }
    forms.push_back(it->second(*main));
    if (services.formCreated)
      services.formCreated(name);
  }

  // Queued, so quit runs from the event loop after the code that emitted closed has returned.
  QObject::connect(main.get(), &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  main->show();
  if (services.mainWindowShown)
    services.mainWindowShown(*main);
  const int status = app.exec();
  // Popping from the back fixes the order of release, which destroying the vector would not
  // promise.
  while (!forms.empty())
    forms.pop_back();
  main.reset();
  return status;
}

} // namespace corvane
