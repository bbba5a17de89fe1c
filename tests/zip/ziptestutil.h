#pragma once
// Helpers for the ZIP component's tests: running the independent tools (Info-ZIP, Python's
// zipfile through zipfixture.py) and small file utilities.

#include "platform/zip/ziparchive.h"

#include <cstdint>
#include <filesystem>
#include <optional>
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

// One entry for zipfixture.py's raw command: every field of the local header and the
// directory record can be made to lie. Unset fields are the true values.
struct RawEntry {
  std::string name;                     // the directory's name bytes
  std::string data;
  int method = 0;                       // 0 stored, 8 deflated
  std::optional<std::string> localName; // the local header's name bytes, when they differ
  std::string mode;                     // octal Unix mode, "" for none
  unsigned flags = 0;
  std::optional<uint64_t> crc, csize, usize;
  std::optional<uint64_t> localCrc;     // the local header's checksum, when it differs
  bool zip64 = false;                   // sizes in a ZIP64 extra field even when they fit

  explicit RawEntry(std::string entryName, std::string bytes = "") : name(std::move(entryName)), data(std::move(bytes)) {}
  RawEntry Deflated() const { RawEntry e = *this; e.method = 8; return e; }
  RawEntry Local(std::string bytes) const { RawEntry e = *this; e.localName = std::move(bytes); return e; }
  RawEntry Mode(std::string octal) const { RawEntry e = *this; e.mode = std::move(octal); return e; }
  RawEntry Flags(unsigned bits) const { RawEntry e = *this; e.flags = bits; return e; }
  RawEntry Crc(uint64_t v) const { RawEntry e = *this; e.crc = v; return e; }
  RawEntry LocalCrc(uint64_t v) const { RawEntry e = *this; e.localCrc = v; return e; }
  RawEntry Size(uint64_t v, bool inZip64 = false) const { RawEntry e = *this; e.usize = v; e.zip64 = inZip64; return e; }
  RawEntry Packed(uint64_t v) const { RawEntry e = *this; e.csize = v; return e; }
};

// Writes the archive with zipfixture.py's own writer; fails the test when Python fails.
void MakeRawZip(const std::filesystem::path& out, const std::vector<RawEntry>& entries);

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
