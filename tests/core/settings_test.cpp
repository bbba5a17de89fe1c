/*
 * Checks how settings are read from an ini file: which file is chosen, how sections, keys and
 * values are parsed, and when a caller's default or the built-in password stands in. The fixture
 * tests write bytes to a temporary directory, point CORVANE_CONFIG or the program directory at
 * them and then call the readers. Both of those are process-wide state, so the fixture sets them
 * up before a test and puts them back after it. ParseIniText is also called directly on strings,
 * to pin the wording of its refusals.
 */
#include "core/settings.h"

#include "core/inifile.h"
#include "core/log4me.h"
#include "core/programdir.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace fs = std::filesystem;

namespace corvane {
namespace {

using testing::TempDir;
using testing::WriteBytes;
using namespace std::string_literals;

const char* const kBuiltInPassword = "Pqrc%{hvxw}%571MNTYA**..======gf424";

// Points the settings at a file of the test's own and puts the environment back afterwards.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The old value is copied into a string, because a later setenv or unsetenv may invalidate the
    // memory getenv points to.
    if (const char* old = std::getenv("CORVANE_CONFIG"))
      saved = old;
    // With the program directory inside the temporary one, the ini file beside the program and the
    // logs belong to the test as well.
    SetProgramDirForTesting(dir / "program");
  }
  void TearDown() override
  {
    // The optional keeps "was unset" apart from "was set to an empty string", so each is restored
    // as it was.
    if (saved)
      setenv("CORVANE_CONFIG", saved->c_str(), 1);
    else
      unsetenv("CORVANE_CONFIG");
    SetProgramDirForTesting({});
  }
  void UseFile(const std::string& text)
  {
    WriteBytes(dir / "custom.ini", text);
    setenv("CORVANE_CONFIG", (dir / "custom.ini").c_str(), 1);
  }

  TempDir dir;
  std::optional<std::string> saved;
};

TEST_F(SettingsTest, ReadsTextAndIntegersWithTheCallersDefaults)
{
  // A key with nothing after the equals sign counts as given for text, which yields "", but not
  // for the integer or the password, which fall back to 7 and the built-in one.
  struct Row {
    const char* name;
    std::optional<std::string> file; // nullopt: CORVANE_CONFIG names a missing file
    std::string text;                // SettingText("svc", "url", "dflt")
    std::int32_t number;             // SettingInt("svc", "port", 7)
    std::string password;            // ArchivePassword()
  } rows[] = {
      {"missing file", std::nullopt, "dflt", 7, kBuiltInPassword},
      {"empty file", "", "dflt", 7, kBuiltInPassword},
      {"values", "[svc]\nurl=https://h/x?a=1\nport=8443\n[archive]\npassword=s3cret\n",
       "https://h/x?a=1", 8443, "s3cret"},
      {"names in any case, blanks and quotes", "[SVC]\n  URL = \" a b \"\nPort= -12 \n", " a b ", -12,
       kBuiltInPassword},
      {"present but empty", "[svc]\nurl=\nport=\n[archive]\npassword=\n", "", 7, kBuiltInPassword},
      {"not an integer", "[svc]\nport=12abc\n", "dflt", 7, kBuiltInPassword},
      {"integer out of range", "[svc]\nport=99999999999\n", "dflt", 7, kBuiltInPassword},
      {"key in another section", "[other]\nurl=x\nport=1\n", "dflt", 7, kBuiltInPassword},
      {"first of two wins", "[svc]\nurl=first\nurl=second\n", "first", 7, kBuiltInPassword},
      {"comments", "; note\n# note\n[svc]\nurl=v ; trailing note\n", "v", 7, kBuiltInPassword},
      {"password with ini-looking characters", "[archive]\npassword=a=b;c#d\n", "dflt", 7,
       "a=b;c#d"},
      // nothing is cut, however long the line
      {"values longer than any line limit",
       "[svc]\nurl=https://h/" + std::string(400, 'u') + "\n[archive]\npassword=" + std::string(300, 'p') + "\n",
       "https://h/" + std::string(400, 'u'), 7, std::string(300, 'p')},
      {"the rest of a long line is no line of its own",
       "[svc]\nurl=" + std::string(195, 'u') + "port=9\n", std::string(195, 'u') + "port=9", 7,
       kBuiltInPassword},
      // a NUL byte refuses the whole file: it is not where the file ends
      {"a NUL byte", "[svc]\nurl=a\0b\nport=3\n"s, "dflt", 7, kBuiltInPassword},
      {"a NUL byte after the values", "[svc]\nurl=a\nport=3\n\0"s, "dflt", 7,
       kBuiltInPassword},
  };
  // The rows share custom.ini, so a reader that kept the first contents of that path would fail at
  // the "values" row, which follows the empty file.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.file) {
      UseFile(*row.file);
    } else {
      setenv("CORVANE_CONFIG", (dir / "absent.ini").c_str(), 1);
    }
    EXPECT_EQ(SettingText("svc", "url", "dflt"), row.text);
    EXPECT_EQ(SettingInt("svc", "port", 7), row.number);
    EXPECT_EQ(ArchivePassword(), row.password);
  }
}

TEST_F(SettingsTest, FileBesideTheProgramUnlessTheEnvironmentNamesAnother)
{
  // Both files exist for every row, so the environment alone decides between "beside" and
  // "custom".
  WriteBytes(dir / "program/corvane.ini", "[svc]\nurl=beside\n");
  struct Row {
    const char* name;
    const char* env; // nullptr: unset
    std::string file;
    std::string text;
  } rows[] = {
      {"unset", nullptr, (dir / "program/corvane.ini").string(), "beside"},
      {"empty counts as unset", "", (dir / "program/corvane.ini").string(), "beside"},
      {"named file", "custom", (dir / "custom.ini").string(), "custom"},
  };
  WriteBytes(dir / "custom.ini", "[svc]\nurl=custom\n");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the first character of env is looked at: null unsets the variable, an empty string sets
    // it empty, and other text stands for custom.ini.
    if (!row.env)
      unsetenv("CORVANE_CONFIG");
    else if (*row.env)
      setenv("CORVANE_CONFIG", (dir / "custom.ini").c_str(), 1);
    else
      setenv("CORVANE_CONFIG", "", 1);
    EXPECT_EQ(SettingsFile().string(), row.file);
    EXPECT_EQ(SettingText("svc", "url", "dflt"), row.text);
  }
}

TEST(IniText, ARefusedTextSaysWhichLineAndKey)
{
  struct Row {
    const char* name;
    std::string text;
    std::string refusal; // "" when the text is read
  } rows[] = {
      {"in a value", "[a]\nx=1\npassword=se\0cret\n"s, "line 3 (key \"password\") holds a NUL byte"},
      {"on a line of its own", "[a]\n\0\nx=1\n"s, "line 2 holds a NUL byte"},
      {"in a section line", "[a\0]\n"s, "line 1 holds a NUL byte"},
      {"none", "[a]\nx=1\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string refusal;
    const auto values = ParseIniText(row.text, &refusal);
    // A result and a refusal exclude each other: values come back exactly when the refusal text is
    // empty.
    EXPECT_EQ(values.has_value(), row.refusal.empty());
    EXPECT_EQ(refusal, row.refusal);
  }
}

TEST_F(SettingsTest, ARefusedFileIsLoggedWithoutItsValues)
{
  WriteBytes(dir / "program/log4me.ini", "[log4me]\nlevel=info\n");
  UseFile("[archive]\npassword=hunter\0two\n"s);
  log4me::Start();
  EXPECT_EQ(ArchivePassword(), kBuiltInPassword);
  log4me::Stop();
  std::string log;
  // The logs are read after Stop, so the logger is done with them. If the folder is missing, the
  // iterator throws and the test fails.
  for (const auto& e : fs::directory_iterator(dir / "program/logs"))
    log += testing::ReadBytes(e.path());
  EXPECT_NE(log.find("line 2 (key \"password\") holds a NUL byte"), std::string::npos) << log;
  // The NUL splits the value into "hunter" and "two"; looking for both catches a log that shows
  // either side of it.
  EXPECT_EQ(log.find("hunter"), std::string::npos);
  EXPECT_EQ(log.find("two"), std::string::npos);
}

TEST_F(SettingsTest, EditTakesEffectAtTheNextRead)
{
  UseFile("[svc]\nport=1\n");
  EXPECT_EQ(SettingInt("svc", "port", 0), 1);
  UseFile("[svc]\nport=2\n");
  EXPECT_EQ(SettingInt("svc", "port", 0), 2);
}

} // namespace
} // namespace corvane
