#pragma once
// Stand-ins for the commands whose code has not joined the program yet. Each logs what it
// was asked to do and does nothing else, so the window runs and the request stays visible in
// the log. ConnectPendingSeams fills every empty service of `services` with its stand-in;
// the program's assembly (corvane/main.cpp) replaces them one by one as the real code lands.

#include "app/form1services.h"

namespace corvane {

// act_openfiel: logs the command-line project's file name (or that the file dialog was
// asked for) and opens nothing.
void PendingOpenProject(TForm1& form, const OpenRequest& request);
// act_savefile: logs the request and saves nothing.
void PendingSaveProject(TForm1& form, SaveSender sender);
// LeavePage's write-back of the entry form: logs the section.
void PendingSaveContentForm(TForm1& form, const std::string& dirId, const std::string& pkgId);
// Fills every empty service with its stand-in; act_ckzbwj's is the real tender document page
// (form1tenderdocs), which needs nothing from the program.
void ConnectPendingSeams(Form1Services& services);

} // namespace corvane
