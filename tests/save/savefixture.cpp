/*
 * Puts a sample project on disk, opens it with the real open command and lets tests watch what
 * follows. SavedProject copies the sample, lets the caller alter the copy, then hands it to
 * OpenProject, which fixes the clock, program version and machine identifiers so that runs can be
 * compared. FakeSaveWindow logs calls in order in one list. The remaining helpers look from
 * outside, at a file's lock, a folder's names or another program's output.
 */
#include "savefixture.h"

#include "support/quietopenhost.h"

#include "model/tbwork.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace corvane::testing {

namespace fs = std::filesystem;

void FakeSaveWindow::setFisLocked(bool value)
{
  locked = value;
  calls.push_back(value ? "FisLocked=1" : "FisLocked=0");
}

void FakeSaveWindow::setFnrChanged(bool value)
{
  changed = value;
  calls.push_back(value ? "FnrChanged=1" : "FnrChanged=0");
}

void FakeSaveWindow::SaveContentForm(const std::string& dirId, const std::string& pkgId)
{
  calls.push_back("SaveContentForm " + dirId + " " + pkgId);
  // The callback runs while formPending is still true. The flags are then set directly, so calls
  // gets no "FnrChanged=1" entry from here.
  if (onSaveContentForm)
    onSaveContentForm();
  formPending = false;
  changed = true;
}

bool OpenProject(const fs::path& projectFile, const fs::path& tempDir, ProjectSession& session, FakePrompts& prompts)
{
  fs::create_directories(tempDir);
  QuietOpenHost host;
  OpenServices services;
  services.prompts = &prompts;
  services.tempDir = tempDir;
  services.exeVersion = "9.9.9.9";
  services.archivePassword = ArchivePassword();
  services.clock = [] { return model::LocalDateTime{2026, 3, 1, 9, 5, 7}; };
  services.readIdentifiers = [] {
    model::PcIdentifiers pc;
    pc.CpuText = "GenuineIntel-06";
    pc.MachineGuid = "0f1e2d3c-0000-4000-8000-000000000001";
    return pc;
  };
  ProjectOpener opener(session, host, std::move(services));
  opener.act_openfielExecute(OpenRequest{OpenSource::CommandLine, projectFile.string()});
  return session.ProjectOpened;
}

SavedProject::SavedProject(const std::string& projectName, const std::function<void(const fs::path&)>& beforeOpen)
{
  projectFile = folder / projectName;
  fs::copy_file(sample / "HNZC2026-0158.eps", projectFile);
  if (beforeOpen)
    beforeOpen(projectFile);
  // Throwing from the constructor keeps a test from running on a project that did not open.
  if (!OpenProject(projectFile, temp.path(), session, openPrompts))
    throw std::runtime_error("the sample tender does not open");
  workItemsAtOpen = session.CurTbWork.WORKITEM().Count();
}

bool IsLockedByOther(const fs::path& file)
{
  // A flock belongs to the open file description, so this fresh open conflicts even with a lock
  // held by this same process. If the lock is obtained here, closing the descriptor releases it.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

int RunTool(const std::vector<std::string>& argv, std::string* out)
{
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 1 loses close-on-exec, so the child keeps its output while both
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buffer[65536];
  // Reading ends only because the parent's write end is closed by now. It comes before waitpid,
  // since a child that fills the pipe would otherwise block and never exit.
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  ::close(pipeFds[0]);
  if (out)
    *out = text;
  int status = 0;
  // A failed spawn skips waitpid. It and death by a signal both give -1.
  if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> FolderListing(const fs::path& folder)
{
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace corvane::testing
