/*
 * Resolves the running executable's folder through its /proc link on each call, unless a folder
 * set earlier takes precedence; one mutex guards that shared folder, which is returned as a copy.
 */
#include "core/programdir.h"

#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane {

namespace {
std::mutex overrideLock;
fs::path overrideDir;
} // namespace

fs::path ProgramDir()
{
  {
    std::lock_guard<std::mutex> guard(overrideLock);
    if (!overrideDir.empty())
      return overrideDir;
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    return {};
  return exe.parent_path();
}

void SetProgramDirForTesting(const fs::path& dir)
{
  std::lock_guard<std::mutex> guard(overrideLock);
  overrideDir = dir;
}

} // namespace corvane
