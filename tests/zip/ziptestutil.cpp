/*
 * Builds and inspects ZIP archives for tests by running a Python script as a child process, and
 * lists directory trees. The two archive writers serialize their entries to text, feed it to the
 * script's standard input through RunProgram and assert exit code 0, while DumpZip parses what the
 * script prints. Names and data travel as hex, so spaces, quotes and newlines in them cannot break
 * the text formats.
 */
#include "ziptestutil.h"

#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace fs = std::filesystem;

namespace corvane::testing {

// Temporary files stand in for pipes, so large input and output cannot deadlock. exitCode stays -1
// when setup or fork fails or a signal ends the child; 126 means chdir failed, 127 that exec did.
ProgramOutput RunProgram(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input)
{
  ProgramOutput result;
  char inName[] = "/tmp/corvane-zip-in-XXXXXX";
  char outName[] = "/tmp/corvane-zip-out-XXXXXX";
  int in = mkstemp(inName);
  int out = mkstemp(outName);
  if (in < 0 || out < 0)
    return result;
  if (!input.empty() && write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    return result;
  // The child shares this file offset, so without the rewind it would read end of file at once.
  lseek(in, 0, SEEK_SET);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(cwd.c_str()) != 0)
      _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  close(in);
  close(out);
  result.out = ReadBytes(outName);
  unlink(inName);
  unlink(outName);
  return result;
}

std::string ToHex(const std::string& bytes)
{
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // The unsigned type keeps bytes above 0x7f from giving a negative index: 0xe9 becomes "e9".
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

static std::string FromHex(const std::string& hex)
{
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

static fs::path Fixture() { return CORVANE_ZIP_FIXTURE; }

void MakeFixtureZip(const fs::path& out, const std::vector<FixtureEntry>& entries)
{
  std::string recipe;
  // Name "a" with data "hi" gives "r - 61 6869"; "-" holds the place of empty data.
  for (const auto& e : entries)
    recipe += std::string(e.utf8Flag ? "u " : "r ") + e.mode + " " + ToHex(e.name) + " " +
            (e.data.empty() ? "-" : ToHex(e.data)) + "\n";
  ProgramOutput r = RunProgram({"python3", Fixture().string(), "make", out.string()}, out.parent_path(), recipe);
  ASSERT_EQ(r.exitCode, 0) << r.out;
}

void MakeRawZip(const fs::path& out, const std::vector<RawEntry>& entries)
{
  std::string json = "[";
  for (const auto& e : entries) {
    json += json.size() > 1 ? ",{" : "{";
    json += "\"name\":\"" + ToHex(e.name) + "\",\"data\":\"" + ToHex(e.data) + "\",\"method\":" +
            std::to_string(e.method) + ",\"flags\":" + std::to_string(e.flags);
    if (e.localName)
      json += ",\"lname\":\"" + ToHex(*e.localName) + "\"";
    if (!e.mode.empty())
      json += ",\"mode\":\"" + e.mode + "\"";
    // Tests presence, not value, so an explicit 0 is still written.
    if (e.crc)
      json += ",\"crc\":" + std::to_string(*e.crc);
    if (e.localCrc)
      json += ",\"lcrc\":" + std::to_string(*e.localCrc);
    if (e.csize)
      json += ",\"csize\":" + std::to_string(*e.csize);
    if (e.usize)
      json += ",\"usize\":" + std::to_string(*e.usize);
    if (e.zip64)
      json += ",\"zip64\":true";
    json += "}";
  }
  json += "]";
  ProgramOutput r = RunProgram({"python3", Fixture().string(), "raw", out.string()}, out.parent_path(), json);
  ASSERT_EQ(r.exitCode, 0) << r.out;
}

std::vector<DumpedEntry> DumpZip(const fs::path& zip)
{
  ProgramOutput r = RunProgram({"python3", Fixture().string(), "dump", zip.string()}, zip.parent_path());
  // ASSERT_EQ would not compile in a function that returns a value.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<DumpedEntry> entries;
  std::istringstream lines(r.out);
  std::string flags, method, name;
  // Flags are hex and method is decimal: "800 8 61" yields 2048, 8 and "a".
  while (lines >> flags >> method >> name)
    entries.push_back({static_cast<unsigned>(std::stoul(flags, nullptr, 16)), std::stoi(method), FromHex(name)});
  return entries;
}

std::vector<std::string> TreeOf(const fs::path& dir)
{
  std::vector<std::string> paths;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec)))
    return paths;
  // Links to directories are listed but not entered, and an error ends the walk, keeping the paths
  // found so far.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    paths.push_back(it->path().lexically_relative(dir).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

} // namespace corvane::testing
