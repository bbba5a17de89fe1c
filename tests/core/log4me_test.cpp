/*
 * Drives the file logger through its public calls and compares the bytes it leaves on disk. The
 * fixture supplies the program folder and the clock, which makes time stamps, day file names and
 * the re-reading of settings predictable. A test writes log4me.ini, calls Start(), logs with
 * LogInfo() and reads the files back, often after Stop(). Start() and Stop() log a line of their
 * own when logging is on, so the expected texts include them.
 */
#include "core/log4me.h"

#include "core/programdir.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sys/stat.h>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace corvane {
namespace {

using log4me::LocalTime;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using namespace std::string_literals;

const std::string kStart = "[info ]log4me:application starting....";
const std::string kStop = "[info ]log4me:application stoping....";

// A program folder of its own and a clock the test moves by hand.
class Log4meTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Both are set before the test calls Start(). The clock reads the member now at each call, so
    // a test moves time by assigning to it.
    SetProgramDirForTesting(dir.path());
    log4me::SetClockForTesting([this] { return now; });
  }
  void TearDown() override
  {
    // Stop() comes first, while the test's folder and clock still hold; the clock captures this
    // and must be gone before the fixture is. Tests that stopped the logger themselves stop it a
    // second time here.
    log4me::Stop();
    log4me::SetClockForTesting({});
    SetProgramDirForTesting({});
  }
  void Ini(const std::string& text) { WriteBytes(dir / "log4me.ini", text); }
  // Builds an expected line from the present value of now, such as "09:15:02.031 [info ]x" with CR
  // LF, so it has to be called before the clock moves on.
  std::string Line(const std::string& text) const
  {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", now.hour, now.minute, now.second,
                  now.millisecond);
    return std::string(stamp) + " " + text + "\r\n";
  }
  // Every regular file under the program folder, relative, sorted.
  std::vector<std::string> Files() const
  {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file())
        out.push_back(fs::relative(e.path(), dir.path()).generic_string());
    // Directory iteration has no fixed order, and callers compare the whole list.
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir dir;
  LocalTime now{2026, 3, 5, 9, 15, 2, 31};
};

TEST_F(Log4meTest, WritesTheExactBytesOfEachLine)
{
  Ini("[log4me]\r\nlevel=info\r\n");
  log4me::Start();
  LogInfo("中文x😀");                         // CP936, and '?' for what it cannot hold
  LogInfo(std::string_view("cut\0lost", 8)); // a NUL ends the text, not the line
  LogInfo("reply\r\n09:15:02.031 [info ]forged\rx\n"); // one call, one line
  now.millisecond = 7;
  LogInfo("");
  log4me::Stop();
  EXPECT_EQ(ReadBytes(dir / "logs/2026-03-05.log"),
            "09:15:02.031 [info ]log4me:application starting....\r\n"
            "09:15:02.031 [info ]\xD6\xD0\xCE\xC4x?\r\n"
            "09:15:02.031 [info ]cut\r\n"
            "09:15:02.031 [info ]reply\\r\\n09:15:02.031 [info ]forged\\rx\\n\r\n"
            "09:15:02.007 [info ]\r\n"
            "09:15:02.007 [info ]log4me:application stoping....\r\n");
}

// A missing file turns logging off, but an empty one turns it on with the defaults. In the same
// way a missing path means logs, while an empty path means the program folder itself. Of the
// levels tried, info and debug in any case leave info lines on.
TEST_F(Log4meTest, SettingsFileDecidesWhetherAndWhereToLog)
{
  struct Row {
    const char* name;
    std::optional<std::string> ini; // nullopt: no settings file at all
    bool on;
    const char* logFile; // where the start and stop lines land when on
  } rows[] = {
      {"no settings file", std::nullopt, false, ""},
      {"defaults", "", true, "logs/2026-03-05.log"},
      {"other section only", "[other]\nlevel=error\npath=x\n", true, "logs/2026-03-05.log"},
      {"info", "[log4me]\nlevel=info\n", true, "logs/2026-03-05.log"},
      {"DEBUG in capitals", "[log4me]\nlevel=DEBUG\n", true, "logs/2026-03-05.log"},
      {"Info mixed case", "[log4me]\nlevel=Info\n", true, "logs/2026-03-05.log"},
      {"quoted, names in capitals", "[LOG4ME]\nLEVEL=\"debug\"\n", true, "logs/2026-03-05.log"},
      {"error writes no info lines", "[log4me]\nlevel=error\n", false, ""},
      {"unknown level", "[log4me]\nlevel=warn\n", false, ""},
      {"empty level", "[log4me]\nlevel=\n", false, ""},
      {"empty path: the program folder", "[log4me]\npath=\n", true, "2026-03-05.log"},
      {"nested path made with parents", "[log4me]\npath=a/b\n", true, "a/b/2026-03-05.log"},
      {"backslash separates", "[log4me]\n  path = a\\c ; comment\n", true, "a/c/2026-03-05.log"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    if (row.ini)
      Ini(*row.ini);
    log4me::Start();
    EXPECT_EQ(log4me::InfoEnabled(), row.on);
    LogInfo("x");
    log4me::Stop();
    std::vector<std::string> expected;
    if (row.ini)
      expected.push_back("log4me.ini");
    if (row.on)
      expected.push_back(row.logFile);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    if (row.on) {
      EXPECT_EQ(ReadBytes(dir / row.logFile), Line(kStart) + Line("[info ]x") + Line(kStop));
    } else {
      EXPECT_FALSE(fs::exists(dir / "logs")); // not even an empty log folder
    }
  }
}

TEST_F(Log4meTest, SettingsAreReadWholeOrRefused)
{
  // 301 characters in all, yet each folder name stays under the usual 255-byte limit for one name,
  // so the folders can be made.
  const std::string longPath = std::string(150, 'p') + "/" + std::string(150, 'q');
  struct Row {
    const char* name;
    // A std::string, since the row with the NUL byte uses the s suffix to keep what follows it; a
    // const char* would stop there.
    std::string ini;
    bool on;
    std::string logFile;   // where the lines land when on
    std::string errorText; // what log4me_err.log says, "" when it is not written
  } rows[] = {
      {"a path on a line longer than any limit", "[log4me]\npath=" + longPath + "\n", true,
       longPath + "/2026-03-05.log", ""},
      {"a NUL byte refuses the file", "[log4me]\nlevel=info\npath=lo\0gs\n"s, false, "",
       "log4me.ini is not read: line 3 (key \"path\") holds a NUL byte"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    Ini(row.ini);
    log4me::Start();
    EXPECT_EQ(log4me::InfoEnabled(), row.on);
    LogInfo("x");
    log4me::Stop();
    if (row.on) {
      EXPECT_EQ(ReadBytes(dir / row.logFile), Line(kStart) + Line("[info ]x") + Line(kStop));
    }
    if (row.errorText.empty()) {
      EXPECT_FALSE(fs::exists(dir / "log4me_err.log"));
    } else {
      EXPECT_EQ(ReadBytes(dir / "log4me_err.log"), "2026-03-05 09:15:02.031 " + row.errorText + "\r\n");
    }
  }
}

// The logs carry login tids: nobody but the user reads them.
TEST_F(Log4meTest, LogsArePrivate)
{
  // A path that cannot be read gives 07777, which none of the checks expects, so a missing file
  // fails them.
  const auto mode = [](const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
  };
  const mode_t oldMask = ::umask(0); // the rights come from the logger, not from the umask
  struct Row {
    const char* name;
    const char* path;
  } rows[] = {{"default folder", "logs"}, {"nested folders", "a/b"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    fs::permissions(dir.path(), fs::perms(0755));
    Ini(std::string("[log4me]\npath=") + row.path + "\n");
    log4me::Start();
    LogInfo("tid:T-1");
    log4me::Stop();
    // Climbs from the log folder up to, but not into, the program folder: for a/b it checks a/b
    // and then a.
    for (fs::path p = dir / row.path; p != dir.path(); p = p.parent_path())
      EXPECT_EQ(mode(p), 0700u) << p;
    EXPECT_EQ(mode(dir / row.path / "2026-03-05.log"), 0600u);
    EXPECT_EQ(mode(dir.path()), 0755u); // a folder that was there keeps its rights
  }

  // An older day's file open to others is closed to them; the error file is private too.
  fs::remove_all(dir.path());
  fs::create_directories(dir / "logs");
  WriteBytes(dir / "logs/2026-03-05.log", "");
  fs::permissions(dir / "logs/2026-03-05.log", fs::perms(0644));
  WriteBytes(dir / "blocked", "a file where the log folder should be");
  Ini("[log4me]\n");
  log4me::Start();
  EXPECT_EQ(mode(dir / "logs/2026-03-05.log"), 0600u);
  Ini("[log4me]\npath=blocked\n");
  now.second += 2;
  LogInfo("lost"); // read again first: the folder is now a file
  log4me::Stop();
  ::umask(oldMask);
  // An ASSERT may return early, so it stands after the umask, which belongs to the whole process,
  // is put back.
  ASSERT_TRUE(fs::exists(dir / "log4me_err.log"));
  EXPECT_EQ(mode(dir / "log4me_err.log"), 0600u);
}

TEST_F(Log4meTest, SettingsFileThatCannotBeReadSwitchesLoggingOff)
{
  fs::create_directories(dir / "log4me.ini"); // exists, but is no readable file
  log4me::Start();
  LogInfo("x");
  EXPECT_FALSE(log4me::InfoEnabled());
  log4me::Stop();
  EXPECT_TRUE(Files().empty());
}

TEST_F(Log4meTest, FollowsEditsAtMostOnceASecondAndStaysOffOnceSwitchedOff)
{
  // The clock starts at 09:15:02.031, where Start() reads the settings. Line three falls at
  // 03.031, exactly 1000 ms later, and keeps the old path; line four, at 03.032, reads the file
  // and moves to other. Line five, at 04.532, finds level=error but is still written, and only the
  // lines after it are dropped.
  struct Step {
    int advanceMs;
    const char* iniBefore; // rewritten before the line when not null
    const char* text;
    const char* landsIn;   // "" when the line must not be written
  } steps[] = {
      {0, nullptr, "one", "logs"},
      {500, "[log4me]\npath=other\n", "two", "logs"},    // read less than a second ago
      {500, nullptr, "three", "logs"},                   // exactly one second: not more
      {1, nullptr, "four", "other"},                     // more than a second: re-read
      {1500, "[log4me]\npath=other\nlevel=error\n", "five", "other"}, // still written
      {100, nullptr, "six", ""},
      {1500, "[log4me]\npath=other\nlevel=info\n", "seven", ""},      // off until restart
  };
  Ini("[log4me]\n");
  log4me::Start();
  std::string expectLogs = Line(kStart), expectOther;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    if (step.iniBefore)
      Ini(step.iniBefore);
    // Carries whole seconds over: 531 + 500 = 1031 gives one more second and 31 ms. The steps end
    // at 09:15:06.132, so no carry into minutes is needed.
    std::int64_t ms = now.millisecond + step.advanceMs;
    now.second += static_cast<int>(ms / 1000);
    now.millisecond = static_cast<int>(ms % 1000);
    LogInfo(step.text);
    std::string line = Line(std::string("[info ]") + step.text);
    if (std::string(step.landsIn) == "logs")
      expectLogs += line;
    else if (std::string(step.landsIn) == "other")
      expectOther += line;
    // Read back without Stop(), so each line must have reached the file when LogInfo() returns.
    // Before line four the other file is expected to read as empty.
    EXPECT_EQ(ReadBytes(dir / "logs/2026-03-05.log"), expectLogs);
    EXPECT_EQ(ReadBytes(dir / "other/2026-03-05.log"), expectOther);
  }
}

// Linux lists each open descriptor in /proc/self/fd as a link to its file. Paths are compared as
// text, so the file must be given as the kernel spells it. A link that cannot be read gives an
// empty path and matches nothing.
bool ProcessHoldsOpen(const fs::path& file)
{
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == file)
      return true;
  }
  return false;
}

TEST_F(Log4meTest, LineAfterMidnightGoesToTheNewDaysFileAndTheOldOneIsClosed)
{
  Ini("[log4me]\n");
  // The last millisecond of the year, so day, month and year all change.
  now = {2026, 12, 31, 23, 59, 59, 999};
  log4me::Start();
  LogInfo("old");
  const fs::path oldFile = dir / "logs/2026-12-31.log";
  EXPECT_TRUE(ProcessHoldsOpen(oldFile)); // kept open between lines
  now = {2027, 1, 1, 0, 0, 0, 1};
  LogInfo("new");
  EXPECT_FALSE(ProcessHoldsOpen(oldFile));
  EXPECT_EQ(ReadBytes(oldFile), "23:59:59.999 " + kStart + "\r\n23:59:59.999 [info ]old\r\n");
  EXPECT_EQ(ReadBytes(dir / "logs/2027-01-01.log"), "00:00:00.001 [info ]new\r\n");
}

TEST_F(Log4meTest, FailedWritesGoToTheErrorFileAndTheNextLineTriesAgain)
{
  Ini("[log4me]\npath=blocked\n");
  WriteBytes(dir / "blocked", "a file where the log folder should be");
  log4me::Start();
  LogInfo("lost");
  now.millisecond = 500;
  LogInfo("lost too");
  const std::string errors = ReadBytes(dir / "log4me_err.log");
  const std::regex errorLine("2026-03-05 09:15:02\\.(031|500) Unable to create directory \"" +
                             (dir / "blocked").string() + "\"\\. [^\r\n]+\r\n");
  std::istringstream in(errors);
  int count = 0;
  for (std::string line; std::getline(in, line, '\n');) {
    EXPECT_TRUE(std::regex_match(line + "\n", errorLine)) << line;
    ++count;
  }
  EXPECT_EQ(count, 3); // the start line and both texts

  // The clock has not moved since the last failure, so the retry does not wait for the settings to
  // be read again. Lost lines are not written later: the new file holds only this one.
  fs::remove(dir / "blocked");
  LogInfo("kept");
  EXPECT_EQ(ReadBytes(dir / "blocked/2026-03-05.log"), Line("[info ]kept"));
  EXPECT_EQ(ReadBytes(dir / "log4me_err.log"), errors);
}

TEST_F(Log4meTest, ConcurrentWritersLoseAndInterleaveNothing)
{
  Ini("[log4me]\n");
  log4me::Start();
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        LogInfo("T" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& th : threads)
    th.join();
  log4me::Stop();

  std::istringstream in(ReadBytes(dir / "logs/2026-03-05.log"));
  // The clock stands still, so all lines share one stamp. One digit is enough for eight threads,
  // and the CR stays because getline() takes off only the LF.
  const std::regex shape("09:15:02\\.031 \\[info \\]T(\\d)-(\\d+)\r");
  // Holds the number each thread should show next, so a lost, doubled or swapped line breaks the
  // match.
  std::vector<int> next(kThreads, 0);
  int lines = 0;
  std::string line;
  std::getline(in, line); // the start line
  EXPECT_EQ(line + "\n", Line(kStart));
  while (std::getline(in, line) && line + "\n" != Line(kStop)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[static_cast<size_t>(t)]++); // each thread's lines in order
    ++lines;
  }
  // Catches lines missing from the end of a thread's run, which the running numbers cannot show.
  EXPECT_EQ(lines, kThreads * kLines);
}

} // namespace
} // namespace corvane
