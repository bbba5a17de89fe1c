#include "savefixture.h"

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
  if (onSaveContentForm)
    onSaveContentForm();
  formPending = false;
  changed = true;
}

void PackFolder(const fs::path& workDir, const std::vector<std::string>& names, const fs::path& archive)
{
  ZipArchive zip;
  zip.password = ArchivePassword();
  zip.baseDir = workDir;
  ZipResult r = zip.addFiles(archive, names);
  if (!r.ok() || r.entryCount != names.size())
    throw std::runtime_error("packing the sample failed: " + r.message);
}

void OpenByHand(const fs::path& projectFile, const fs::path& workDir, ProjectSession& session)
{
  fs::create_directories(workDir);
  ZipArchive zip;
  zip.password = ArchivePassword();
  zip.baseDir = workDir;
  ZipResult r = zip.extractAll(projectFile);
  if (!r.ok())
    throw std::runtime_error("extracting the project failed: " + r.message);
  session.ProjectFileName = projectFile;
  session.ProjectDir = workDir;
  session.FileListFile = workDir / "filelist.xml";
  session.TbWorkListFile = workDir / "TBWorkList.xml";
  session.CurAnnex = model::LoadANNEX(session.FileListFile);
  auto data = model::LastFileOfKind(session.CurAnnex, model::FileKind::ProjectData);
  if (!data)
    throw std::runtime_error("no project data file listed");
  session.DataXmlFile = workDir / data->WJM();
  session.CurProject = model::LoadPROJECT(session.DataXmlFile);
  session.CurTbWork = fs::exists(session.TbWorkListFile) ? model::LoadTBWORK(session.TbWorkListFile) : model::NewTBWORK();
}

SavedProject::SavedProject(const std::string& projectName)
{
  projectFile = folder / projectName;
  // The project file as it came: the sample's own list, packed by our component.
  session.ProjectDir = sample.path();
  session.FileListFile = sample / "filelist.xml";
  session.TbWorkListFile = sample / "TBWorkList.xml";
  session.CurAnnex = sample.LoadAnnex();
  PackFolder(sample.path(), ProjectArchiveNames(session), projectFile);
  // Opened: extracted into its own work folder, a work item recorded, the file locked.
  OpenByHand(projectFile, folder / "work", session);
  model::XMLTBWORK_WORKITEM item = session.CurTbWork.WORKITEM().Add();
  item.setSXH(std::to_string(session.CurTbWork.WORKITEM().Count()));
  item.setWORKTYPE("0");
  item.setTIME("20261219040000");
  workItemsAtOpen = session.CurTbWork.WORKITEM().Count();
  if (session.ProjectFileLock.OpenFileLock(projectFile))
    throw std::runtime_error("cannot lock the project file");
}

bool IsLockedByOther(const fs::path& file)
{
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
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buffer[65536];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  ::close(pipeFds[0]);
  if (out)
    *out = text;
  int status = 0;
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
