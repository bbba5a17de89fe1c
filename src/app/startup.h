#pragma once
// Corvane's program entry, with everything it calls on plugged in by the caller: the real
// program (corvane/main.cpp) plugs in the logger, the Qt prompt boxes and the shared forms;
// tests plug in recorders.
//
// In this order: the logger starts; the application object is made; the single-instance
// lock `KestrumCORVANE` is taken (a second start shows "投标客户端程序已经打开！" with the
// caption "提示" and ends without creating any form); the long-lived forms are created in
// their fixed order, each living until the program ends; the main window is shown and the
// event loop runs until it closes.

#include "app/form1services.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr const char* kInstanceLockName = "KestrumCORVANE";
inline constexpr const char* kAlreadyRunningText = "投标客户端程序已经打开！";
inline constexpr const char* kAlreadyRunningCaption = "提示";

// The long-lived forms, in the order they are created; "TForm1" is the main window.
inline const std::vector<std::string>& LongLivedFormNames()
{
  static const std::vector<std::string> names = {"TForm1",        "TConstFiles",  "TfrmJyjg",
                                                 "TfrmShowEwmnr", "Tfrm_EQB",     "TKestrumfmsg",
                                                 "TMainDM",       "TBJCA_LogFrom"};
  return names;
}

// Makes one of the long-lived forms after the main window. The result owns the form and
// frees it when the program ends (forms are freed in the reverse order of creation).
using FormFactory = std::function<std::shared_ptr<void>(TForm1& main)>;

struct StartupServices {
  // Starts the logger; called before anything else.
  std::function<void()> startLogger;
  // Ends the logger; called last.
  std::function<void()> stopLogger;
  // Makes the prompt port once the application object exists.
  std::function<std::unique_ptr<Prompts>()> makePrompts;
  // Folder of the single-instance lock file; empty means the default.
  std::filesystem::path lockFolder;
  // The forms after TForm1, by name (see LongLivedFormNames); a name without a factory is
  // logged and skipped.
  std::map<std::string, FormFactory> forms;
  // Called with the main window right after it was created, before the other forms.
  std::function<void(TForm1&)> mainWindowCreated;
  // Told of every long-lived form right after it was created, TForm1 first.
  std::function<void(std::string_view name)> formCreated;
  // Called with the main window once it is shown (tests reach the window through it).
  std::function<void(TForm1&)> mainWindowShown;
  // The main window's services; `prompts` is filled in from makePrompts.
  Form1Services window;
};

// Runs Corvane. Returns the process's exit status: 0 after a normal close, 1 when another
// copy already runs (after the message), 2 when the prompt port could not be made.
int RunCorvane(int argc, char** argv, StartupServices services);

} // namespace corvane
