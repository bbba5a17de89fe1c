#pragma once
// The one way from a file name found in a tender or bid (an archive entry, a model element
// such as WJM, NR, NRZ, ZHWJ, PZWJ, MZDZ, a package ID used as a folder name) to a path on
// disk. The names come from Windows machines: "\" and "/" both separate, and letter case
// may not match the files that were extracted.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Splits a relative name into its components. Returns nullopt when the name is empty,
// absolute ("/x", "\x"), carries a drive or stream colon ("C:\x", "a:b"), a NUL, a ".."
// component or an empty component ("a//b", "a/"). "." components are dropped.
std::optional<std::vector<std::string>> SplitRelativeName(std::string_view name);

// Resolves `name` inside `root`. Each component that exists exactly is taken as it is;
// otherwise the first entry of that folder whose name matches without regard to ASCII case
// is taken; otherwise the component is kept as given (the path names a file still to be
// made). Returns nullopt when SplitRelativeName refuses the name, or when a component
// already on disk is a symbolic link: a refused name behaves as a missing file.
std::optional<std::filesystem::path> ResolveWorkPath(const std::filesystem::path& root,
                                                     std::string_view name);

// ResolveWorkPath, and the result exists as a regular file.
std::optional<std::filesystem::path> FindWorkFile(const std::filesystem::path& root,
                                                  std::string_view name);

} // namespace corvane
