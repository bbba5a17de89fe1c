#include "app/projectfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Whether the effective user may write `path` (whose status is `st`). For root, whom the kernel
// lets write anything, only where some write bit is set: a file or folder nobody may write is
// meant to stay as it is. For anyone else the kernel's own answer for the effective ids (ACLs
// included); `mode` adds X_OK for a folder, which must also be searched.
bool MayWrite(const fs::path& path, const struct stat& st, int mode)
{
  if (geteuid() == 0)
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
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
  if (::stat(folder.c_str(), &st) != 0 || !MayWrite(folder, st, W_OK | X_OK))
    return Writability::FolderReadOnly;
  if (::stat(fileOnDisk.c_str(), &st) == 0 && !MayWrite(fileOnDisk, st, W_OK))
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
