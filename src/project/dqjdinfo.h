#pragma once
// The work folder of the open project and the mapping between files in it and the relative,
// "/"-separated names the project stores. One object lives for the whole run (the main window
// makes it); the open step sets WorkDir.
//
// Paths on disk are Linux paths; relative names may use "\" or "/" as they come from Windows
// machines, and reach the disk only through the work-folder resolver.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::project {

class TdqjdInfo {
public:
  // Stores the folder with every "\" turned into "/".
  void setWorkDir(std::string_view folder);
  // The stored folder with a "/" appended when it does not end with one; "" before any is set.
  std::string WorkDir() const;

  // The file that the relative name `urlfile` names in the work folder, through the
  // work-folder resolver (letter case matched as Windows did); "" when the resolver refuses the
  // name (empty, absolute, "..", a drive, a symbolic link) or no work folder is set.
  std::string getRealPath(std::string_view urlfile) const;

  // The relative name of a file in the work folder: the part after WorkDir() with every "\"
  // turned into "/" (a "\" in `fname` counts as "/"). A path that does not lie inside the work
  // folder is returned unchanged.
  std::string getUrlPath(std::string_view fname) const;

  // A new relative name in the folder of the file `fname` names: 32 upper-case hexadecimal
  // digits of a new GUID followed by `fname`'s extension. With `Copy` the file is copied there
  // (a failed copy throws std::filesystem::filesystem_error); without it no file is made. ""
  // when getRealPath refuses `fname`.
  std::string CloneFile(std::string_view fname, bool Copy) const;

  // Set by nothing in the program, read as empty by the content form's save: the current
  // section's document file and quantity-list configuration file.
  std::string docfile;
  std::string qdpzwj;

private:
  std::string FWorkDir;
};

} // namespace corvane::project
