/*
 * Holds one work folder, stored with forward slashes, and maps names inside it to full paths and
 * back; CloneFile uses both directions to name a copy beside its source.
 */
#include "project/dqjdinfo.h"

#include <algorithm>

#include "core/files.h"
#include "core/workpath.h"

namespace corvane::project {

void TdqjdInfo::setWorkDir(std::string_view folder)
{
  FWorkDir.assign(folder);
  std::replace(FWorkDir.begin(), FWorkDir.end(), '\\', '/');
}

std::string TdqjdInfo::WorkDir() const
{
  if (FWorkDir.empty() || FWorkDir.back() == '/')
    return FWorkDir;
  return FWorkDir + "/";
}

std::string TdqjdInfo::getRealPath(std::string_view urlfile) const
{
  if (FWorkDir.empty())
    return {};
  return UrlPathToFilePath(WorkDir(), urlfile);
}

std::string TdqjdInfo::getUrlPath(std::string_view fname) const
{
  const std::string base = WorkDir();
  std::string path(fname);
  std::replace(path.begin(), path.end(), '\\', '/');
  // The base ends in a slash, so with "C:/work/" the path "C:/work2/a.pdf" does not match and
  // comes back as given.
  if (base.empty() || path.size() <= base.size() || path.compare(0, base.size(), base) != 0)
    return std::string(fname);
  return path.substr(base.size());
}

std::string TdqjdInfo::CloneFile(std::string_view fname, bool Copy) const
{
  const std::string real = getRealPath(fname);
  if (real.empty())
    return {};
  const std::filesystem::path source(real);
  const std::filesystem::path target = source.parent_path() / (NewGuidText() + source.extension().string());
  // Without Copy only a new name is returned and no file is made; a failed copy throws, so no name
  // is returned.
  if (Copy)
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  return getUrlPath(target.string());
}

} // namespace corvane::project
