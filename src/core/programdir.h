#pragma once
// The folder of the running program's own file. The logger's "log4me.ini", its error file
// and the settings file "corvane.ini" live there, as do the tools and templates the program
// starts and reads.

#include <filesystem>

namespace corvane {

// The folder of /proc/self/exe, or the folder set by SetProgramDirForTesting. Empty when
// the link cannot be read (a /proc that is not mounted).
std::filesystem::path ProgramDir();

// Makes ProgramDir return `dir` from now on; an empty path goes back to the real folder.
// Tests point it at a folder of their own.
void SetProgramDirForTesting(const std::filesystem::path& dir);

} // namespace corvane
