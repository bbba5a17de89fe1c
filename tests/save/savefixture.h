#pragma once
// A project opened for saving: the sample tender of scripts/make-sample, copied under another
// name and opened by the open command (ProjectOpener) into a private temporary folder, so the
// session holds what the open leaves: the work folder, the models with the new work item in
// memory, the project file locked. A recording SaveWindow stands in for the main window.

#include "app/projectsave.h"
#include "core/settings.h"
#include "project/sample.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {

class FakeSaveWindow : public SaveWindow {
public:
  bool locked = false;
  bool changed = true;
  bool formPending = false;
  bool editorWithTree = false;
  int busy = 0; // BeginBusyCursor minus EndBusyCursor
  std::vector<std::string> calls;
  std::function<void()> onSaveContentForm; // what the entry form writes into the model

  bool FisLocked() const override { return locked; }
  void setFisLocked(bool value) override;
  bool FnrChanged() const override { return changed; }
  void setFnrChanged(bool value) override;
  bool FjdnrChange() const override { return formPending; }
  void LeavePage() override { calls.push_back("LeavePage"); }
  void SaveContentForm(const std::string& dirId, const std::string& pkgId) override;
  bool EditorPageWithTree() const override { return editorWithTree; }
  void RebuildEntryFormIfEmpty() override { calls.push_back("RebuildEntryFormIfEmpty"); }
  void BeginBusyCursor() override { ++busy; }
  void EndBusyCursor() override { --busy; }
};

// Opens the project file with the open command, its work folder under `tempDir` (made), the
// clock fixed at 2026-03-01 09:05:07. True when the project was opened (ProjectOpened);
// `prompts` answers the open's questions (Yes unless scripted) and records what it showed.
bool OpenProject(const std::filesystem::path& projectFile, const std::filesystem::path& tempDir,
                 ProjectSession& session, FakePrompts& prompts);

class SavedProject {
public:
  // `projectName` is the project file's name inside a fresh folder. `beforeOpen`, when given,
  // changes the copied project file (its mode, a link in its place) before it is opened.
  explicit SavedProject(const std::string& projectName = "江城 医院.v2.eps",
                        const std::function<void(const std::filesystem::path& projectFile)>& beforeOpen = {});

  SampleFolder sample;              // made by scripts/make-sample, with its HNZC2026-0158.eps
  TempDir folder;                   // holds the project file and its backups
  TempDir temp;                     // the private temporary folder of the open
  std::filesystem::path projectFile;
  ProjectSession session;
  FakeSaveWindow window;
  FakePrompts openPrompts;           // what the open showed
  FakePrompts prompts;
  ProjectSaver saver{session, window, prompts};
  int workItemsAtOpen = 0;          // work items after the open recorded its own
};

// True when someone holds the flock of the file (we cannot take it).
bool IsLockedByOther(const std::filesystem::path& file);

// Runs a program (argv[0] found on PATH) and returns its exit status; its standard output
// into `out` when given.
int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr);

// The names directly in a folder, sorted, for "nothing else was left" checks.
std::vector<std::string> FolderListing(const std::filesystem::path& folder);

} // namespace corvane::testing
