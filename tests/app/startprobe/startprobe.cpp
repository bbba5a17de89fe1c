// Runs Corvane's program entry with services that record what happens, one line each, in
// the file named by $PROBE_RECORD:
//   form <name>                 a long-lived form was created
//   message <caption> <text>    the prompt port showed a message box
//   shown                       the main window is on screen
//   qt <cancel> <name> <folder> Qt's own texts for "Cancel", the file dialog's "File &name:"
//                               and its type column's "Folder"
//   open <source> <file>        the open command was executed
//   child <pid>                 the probe started a child program ($PROBE_SPAWN_CHILD=1)
//   exit <status>               the entry returned
// The start-up tests start it as a separate process, several at once.
#include "app/startup.h"

#include "core/prompts.h"

#include <QCoreApplication>


#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>

extern char** environ;

namespace {

void Record(const std::string& line)
{
  const char* file = std::getenv("PROBE_RECORD");
  if (!file)
    return;
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

class RecordingPrompts : public corvane::Prompts {
public:
  void message(const std::string& text, const std::string& caption, corvane::PromptIcon) override
  {
    Record("message " + caption + " " + text);
  }
  bool ask(const std::string& text, const std::string&) override
  {
    Record("ask " + text);
    return false;
  }
  corvane::PromptAnswer askYesNoCancel(const std::string& text, const std::string&) override
  {
    Record("ask " + text);
    return corvane::PromptAnswer::Cancel;
  }
  void notice(const std::string&) override {}
  void waitBox(const std::string&) override {}
  void hideWait() override {}
  std::optional<std::string> chooseOpenFile(const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
  void pumpEvents() override {}
};

} // namespace

int main(int argc, char** argv)
{
  using namespace corvane;
  StartupServices services;
  services.makePrompts = [] { return std::make_unique<RecordingPrompts>(); };
  services.formCreated = [](std::string_view name) { Record("form " + std::string(name)); };
  // Registered in name order on purpose: the entry must create them in its own fixed order.
  for (const std::string& name : LongLivedFormNames()) {
    if (name != "TForm1")
      services.forms[name] = [](TForm1&) { return std::make_shared<int>(0); };
  }
  services.mainWindowShown = [](TForm1&) {
    Record("shown");
    // Qt's own texts as its dialogs show them: the standard buttons, the file dialog's labels.
    Record("qt " + QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString() + " " +
           QCoreApplication::translate("QFileDialog", "File &name:").toStdString() + " " +
           QCoreApplication::translate("QAbstractFileIconProvider", "Folder").toStdString());
    if (const char* spawn = std::getenv("PROBE_SPAWN_CHILD"); spawn && std::string(spawn) == "1") {
      // A program started the way Corvane starts its tools; it must not inherit the lock.
      pid_t pid = 0;
      char sleepName[] = "sleep";
      char seconds[] = "60";
      char* childArgv[] = {sleepName, seconds, nullptr};
      if (posix_spawnp(&pid, "sleep", nullptr, nullptr, childArgv, environ) == 0)
        Record("child " + std::to_string(pid));
    }
  };
  services.window.openProject = [](TForm1&, const OpenRequest& request) {
    Record(std::string("open ") + (request.source == OpenSource::CommandLine ? "CommandLine " : "Dialog ") +
           request.file);
  };
  const int status = RunCorvane(argc, argv, std::move(services));
  Record("exit " + std::to_string(status));
  return status;
}
