#include "core/settings.h"

#include "core/programdir.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace corvane {
namespace {

using testing::TempDir;
using testing::WriteBytes;

const char* const kBuiltInPassword = "Pqrc%{hvxw}%571MNTYA**..======gf424";

// Points the settings at a file of the test's own and puts the environment back afterwards.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (const char* old = std::getenv("CORVANE_CONFIG"))
      saved = old;
    SetProgramDirForTesting(dir / "program");
  }
  void TearDown() override
  {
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
  };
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

TEST_F(SettingsTest, EditTakesEffectAtTheNextRead)
{
  UseFile("[svc]\nport=1\n");
  EXPECT_EQ(SettingInt("svc", "port", 0), 1);
  UseFile("[svc]\nport=2\n");
  EXPECT_EQ(SettingInt("svc", "port", 0), 2);
}

} // namespace
} // namespace corvane
