#pragma once
// File names held by model values (NR, NRZ, PZWJ, ZHWJ, ZZHWJ, MZDZ, CPTP) reach the disk
// only through the work-folder resolver: the names come from the tender or were written by
// Windows machines, with "\" or "/" separators and letter case that may not match the disk.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/workpath.h"

namespace corvane::model {

// The file that `name` names inside `workDir`; nullopt when the resolver refuses the name
// (empty, absolute, a drive letter, "..", a symbolic link on the way). The file need not exist.
inline std::optional<std::filesystem::path> WorkFileFullPath(const std::filesystem::path& workDir,
                                                             std::string_view name)
{
  return ResolveWorkPath(workDir, name);
}

// WorkFileFullPath, and it is an existing regular file.
inline std::optional<std::filesystem::path> WorkFileExistingPath(const std::filesystem::path& workDir,
                                                                 std::string_view name)
{
  return FindWorkFile(workDir, name);
}

} // namespace corvane::model

// Inside an element class, for a text property Name that holds a file name relative to the
// work folder: Name##FullPath(workDir) and Name##ExistingPath(workDir), as XMLFILE_'s FullPath
// and ExistingPath. Reading the name follows the binding's rules (a missing element is created).
#define CORVANE_WORK_FILE(Name)                                                                \
  std::optional<std::filesystem::path> Name##FullPath(const std::filesystem::path& workDir) const \
  {                                                                                            \
    return ::corvane::model::WorkFileFullPath(workDir, Name());                                \
  }                                                                                            \
  std::optional<std::filesystem::path> Name##ExistingPath(const std::filesystem::path& workDir) const \
  {                                                                                            \
    return ::corvane::model::WorkFileExistingPath(workDir, Name());                            \
  }
