#pragma once
// Helpers for the ZIP component's tests: running the independent tools (Info-ZIP, Python's
// zipfile through zipfixture.py) and small file utilities.

#include "platform/zip/ziparchive.h"

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

struct ProgramOutput {
  int exitCode = -1;
  std::string out; // standard output and standard error together
};

// Runs argv[0] (looked up in PATH) with the given arguments in `cwd`, `input` on its standard
// input. Never through a shell, so names with any bytes pass unchanged.
ProgramOutput RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         const std::string& input = "");

// One entry for zipfixture.py's make command.
struct FixtureEntry {
  std::string name;        // the stored name bytes
  bool utf8Flag = false;   // write the name as UTF-8 with bit 11 (else raw bytes, no flag)
  std::string mode = "-";  // octal Unix mode, "-" for a plain file
  std::string data;
};

// Writes an unencrypted archive with Python's zipfile; fails the test when Python fails.
void MakeFixtureZip(const std::filesystem::path& out, const std::vector<FixtureEntry>& entries);

struct DumpedEntry {
  unsigned flags = 0;
  int method = 0;          // 0 stored, 8 deflated
  std::string rawName;     // the name bytes as stored
};
// The entries as Python's zipfile reads them.
std::vector<DumpedEntry> DumpZip(const std::filesystem::path& zip);

// Every path under `dir`, relative, sorted ("" when the folder is empty or missing).
std::vector<std::string> TreeOf(const std::filesystem::path& dir);

// A path from UTF-8 text (std::filesystem keeps the bytes on Linux).
inline std::filesystem::path U8(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string ToHex(const std::string& bytes);

} // namespace corvane::testing
