#include "app/seams.h"

#include "app/form1.h"
#include "app/form1tenderdocs.h"

namespace corvane {

namespace {

void Log(TForm1& form, const std::string& text)
{
  // The log service may itself be empty, and calling an empty std::function throws, so the text is
  // then dropped.
  if (form.services().logInfo)
    form.services().logInfo(text);
}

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

void ConnectPendingSeams(Form1Services& services)
{
  if (!services.openProject)
    services.openProject = PendingOpenProject;
  if (!services.saveProject)
    services.saveProject = PendingSaveProject;
  if (!services.saveContentForm)
    services.saveContentForm = PendingSaveContentForm;
  if (!services.showTenderDocuments)
    services.showTenderDocuments = ShowTenderDocuments;
}

} // namespace corvane
