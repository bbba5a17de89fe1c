#include "app/projectfile.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

bool InGroup(gid_t gid)
{
  if (gid == getegid())
    return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0)
    return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == gid)
      return true;
  return false;
}

// The permission bits that apply to the effective user: those of the owner, the group or the
// others, in that order, as the kernel picks them for anyone but root.
mode_t BitsFor(const struct stat& st, mode_t ownerBits)
{
  if (st.st_uid == geteuid())
    return st.st_mode & ownerBits;
  if (InGroup(st.st_gid))
    return (st.st_mode & (ownerBits >> 3)) << 3;
  return (st.st_mode & (ownerBits >> 6)) << 6;
}

} // namespace

ProjectFileKind KindOfProjectFile(const fs::path& file)
{
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0)
    return ProjectFileKind::Missing;
  return S_ISREG(st.st_mode) ? ProjectFileKind::Regular : ProjectFileKind::NotRegular;
}

fs::path ProjectFileOnDisk(const fs::path& file)
{
  std::error_code ec;
  fs::path real = fs::canonical(file, ec);
  return ec || real.empty() ? file : real;
}

Writability WritabilityOf(const fs::path& fileOnDisk)
{
  const fs::path folder = fileOnDisk.has_parent_path() ? fileOnDisk.parent_path() : fs::path(".");
  struct statvfs vfs{};
  if (::statvfs(folder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0)
    return Writability::FolderReadOnly;
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || BitsFor(st, S_IWUSR | S_IXUSR) != (S_IWUSR | S_IXUSR))
    return Writability::FolderReadOnly;
  if (::stat(fileOnDisk.c_str(), &st) == 0 && BitsFor(st, S_IWUSR) == 0)
    return Writability::FileReadOnly;
  return Writability::Writable;
}

std::optional<std::uint64_t> FreeBytesOf(const fs::path& folder)
{
  struct statvfs vfs{};
  if (::statvfs(folder.c_str(), &vfs) != 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

std::string ChineseSystemErrorText(const std::error_code& error)
{
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case EACCES:
    case EPERM:
      return "没有访问权限";
    case EROFS:
      return "磁盘是只读的";
    case ENOENT:
    case ENOTDIR:
      return "文件或文件夹不存在";
    case EEXIST:
    case ENOTEMPTY:
      return "同名的文件或文件夹已存在";
    case EISDIR:
      return "同名的文件夹已存在";
    case EBUSY:
    case ETXTBSY:
      return "文件正被占用";
    case ENAMETOOLONG:
      return "文件名太长";
    case EIO:
      return "磁盘读写错误";
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return "系统资源不足";
    default:
      break;
    }
  }
  return "读写文件时出错";
}

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

} // namespace corvane
