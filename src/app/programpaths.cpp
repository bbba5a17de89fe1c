/*
 * Joins fixed relative paths onto the program folder; separately, CommandLineFile picks the
 * argument that StartupProjectFile then tests on disk.
 */
#include "app/programpaths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace corvane {

// Leaves TempDir, ExeVersion and CmdLineFile as they were.
void ComposeProgramPaths(ProgramPaths& paths, const fs::path& programDir)
{
  paths.ProgramDir = programDir;
  paths.KwdDocFile = programDir / "plugs/kwd.doc";
  paths.WkhtmltopdfFile = programDir / "tool/wkhtmltopdf/bin/wkhtmltopdf";
  paths.ImagesDir = programDir / "images/";
  paths.WistoralFile = programDir / "tool/SealTool/EQB_Vintrel/Wistoral";
  paths.OfficeTestDocument = programDir / "plugs/temphjjc.doc";
}

std::string CommandLineFile(const std::vector<std::string>& args)
{
  return args.size() >= 2 ? args[1] : std::string();
}

std::string StartupProjectFile(const std::string& cmdLineFile)
{
  if (cmdLineFile.empty())
    return {};
  // With an error code the test does not throw: a path that cannot be examined gives an empty
  // result.
  std::error_code ec;
  return fs::is_regular_file(fs::path(cmdLineFile), ec) ? cmdLineFile : std::string();
}

} // namespace corvane
