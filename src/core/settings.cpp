#include "core/settings.h"

#include "core/inifile.h"
#include "core/programdir.h"
#include "core/strictint.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace corvane {

namespace {
constexpr const char* kDefaultArchivePassword = "Pqrc%{hvxw}%571MNTYA**..======gf424";
} // namespace

fs::path SettingsFile()
{
  const char* env = std::getenv("CORVANE_CONFIG");
  if (env && *env)
    return env;
  return ProgramDir() / "corvane.ini";
}

std::string SettingText(std::string_view section, std::string_view key, std::string_view fallback)
{
  if (auto ini = ReadIniFile(SettingsFile()))
    if (auto value = ini->value(section, key))
      return *value;
  return std::string(fallback);
}

std::int32_t SettingInt(std::string_view section, std::string_view key, std::int32_t fallback)
{
  if (auto ini = ReadIniFile(SettingsFile()))
    if (auto value = ini->value(section, key))
      return StrToIntDef(*value, fallback);
  return fallback;
}

std::string ArchivePassword()
{
  std::string password = SettingText("archive", "password", kDefaultArchivePassword);
  return password.empty() ? std::string(kDefaultArchivePassword) : password;
}

} // namespace corvane
