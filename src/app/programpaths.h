#pragma once
// Where Corvane finds its own files, and what it learnt at start-up. Made once by the main
// window when it is created; read by open, generation and export.

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

struct ProgramPaths {
  std::filesystem::path ProgramDir;      // folder of the running program file
  std::filesystem::path KwdDocFile;      // plugs/kwd.doc
  std::filesystem::path WkhtmltopdfFile; // tool/wkhtmltopdf/bin/wkhtmltopdf
  std::filesystem::path ImagesDir;       // images/ (ends with a separator)
  std::filesystem::path WistoralFile;    // tool/SealTool/EQB_Vintrel/Wistoral
  std::filesystem::path OfficeTestDocument; // plugs/temphjjc.doc, the Office self-test's input
  std::filesystem::path TempDir;         // the private temporary folder; empty when unusable
  std::string ExeVersion;                // the program's own version text
  std::string CmdLineFile;               // argument 1, or empty
};

// Fills the program-folder paths of `paths` from `programDir` (the tool paths keep their
// layout, without an ".exe"). Touches no file.
void ComposeProgramPaths(ProgramPaths& paths, const std::filesystem::path& programDir);

// Argument 1 of the command line (args[0] is the program) or empty when there is none.
std::string CommandLineFile(const std::vector<std::string>& args);

// The command-line project the start-up timer hands to the open step: `CmdLineFile` when
// it is not empty and names an existing file (a folder does not count), else empty.
std::string StartupProjectFile(const std::string& cmdLineFile);

} // namespace corvane
