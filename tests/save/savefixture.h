#pragma once
// A project opened for saving, built by hand the way the open step leaves it: the sample
// tender's work folder (scripts/make-sample), its project file packed from it, the models
// loaded, a new work item recorded in memory and the project file locked. A recording
// SaveWindow stands in for the main window.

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

// Packs `names` of `workDir` into `archive` with our component (the archive must not exist).
void PackFolder(const std::filesystem::path& workDir, const std::vector<std::string>& names,
                const std::filesystem::path& archive);

// Extracts the archive into `workDir` (made) and fills the session's paths and models from it
// as the open does: file list, the last kind-1 entry's data file, the work log.
void OpenByHand(const std::filesystem::path& projectFile, const std::filesystem::path& workDir, ProjectSession& session);

class SavedProject {
public:
  // `projectName` is the project file's name inside a fresh folder.
  explicit SavedProject(const std::string& projectName = "江城 医院.v2.eps");

  SampleFolder sample;              // the work folder
  TempDir folder;                   // holds the project file and its backups
  std::filesystem::path projectFile;
  ProjectSession session;
  FakeSaveWindow window;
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
