#include "app/seams.h"

#include "app/form1.h"

#include <iostream>

namespace corvane {

namespace {

void Log(TForm1& form, const std::string& text)
{
  if (form.services().logInfo)
    form.services().logInfo(text);
}

class UnconnectedPrompts : public Prompts {
public:
  explicit UnconnectedPrompts(std::function<void(std::string_view)> log) : log_(std::move(log)) {}
  void message(const std::string& text, const std::string& caption, PromptIcon) override
  {
    say("message [" + caption + "] " + text);
  }
  bool ask(const std::string& text, const std::string& caption) override
  {
    say("question [" + caption + "] " + text + " -> No");
    return false;
  }
  PromptAnswer askYesNoCancel(const std::string& text, const std::string& caption) override
  {
    say("question [" + caption + "] " + text + " -> Cancel");
    return PromptAnswer::Cancel;
  }
  void notice(const std::string& text) override { say("notice " + text); }
  void waitBox(const std::string& text) override { say("wait " + text); }
  void hideWait() override {}
  std::optional<std::string> chooseOpenFile(const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseSaveFile(const std::string&) override { return std::nullopt; }
  void pumpEvents() override {}

private:
  void say(const std::string& text)
  {
    std::cerr << text << '\n';
    if (log_)
      log_(text);
  }
  std::function<void(std::string_view)> log_;
};

} // namespace

void PendingOpenProject(TForm1& form, const OpenRequest& request)
{
  if (request.source == OpenSource::CommandLine)
    Log(form, "open step not connected yet; command-line project: " + request.file);
  else
    Log(form, "open step not connected yet; the file dialog was asked for");
}

void PendingSaveProject(TForm1& form, SaveSender sender)
{
  Log(form, std::string("save step not connected yet; asked by ") +
                (sender == SaveSender::Command ? "the save command" : "another command"));
}

void PendingSaveContentForm(TForm1& form, const std::string& dirId, const std::string& pkgId)
{
  Log(form, "entry-form write-back not connected yet; section " + dirId + ", package " + pkgId);
}

void PendingRefillSectionTree(TForm1& form)
{
  Log(form, "section tree not connected yet");
}

void PendingShowTenderDocuments(TForm1& form)
{
  Log(form, "tender document page not connected yet");
}

void ConnectPendingSeams(Form1Services& services)
{
  if (!services.openProject)
    services.openProject = PendingOpenProject;
  if (!services.saveProject)
    services.saveProject = PendingSaveProject;
  if (!services.saveContentForm)
    services.saveContentForm = PendingSaveContentForm;
  if (!services.refillSectionTree)
    services.refillSectionTree = PendingRefillSectionTree;
  if (!services.showTenderDocuments)
    services.showTenderDocuments = PendingShowTenderDocuments;
}

std::unique_ptr<Prompts> MakeUnconnectedPrompts(std::function<void(std::string_view)> log)
{
  return std::make_unique<UnconnectedPrompts>(std::move(log));
}

} // namespace corvane
