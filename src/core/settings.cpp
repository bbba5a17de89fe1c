/*
 * Looks up single values in an ini file, parsing it anew for each lookup and keeping no state in
 * between. The readers differ on an empty value: the text reader returns it, while the integer and
 * password readers replace it with their default.
 */
#include "core/settings.h"

#include "core/inifile.h"
#include "core/log4me.h"
#include "core/programdir.h"
#include "core/strictint.h"

#include <cstdlib>
#include <optional>

namespace fs = std::filesystem;

namespace corvane {

namespace {
constexpr const char* kDefaultArchivePassword = "Pqrc%{hvxw}%571MNTYA**..======gf424";

// The settings file's values; a file that is refused is logged (which line and key, never a
// value) and read as missing.
std::optional<IniValues> ReadSettings()
{
  const fs::path file = SettingsFile();
  std::string refusal;
  std::optional<IniValues> ini = ReadIniFile(file, &refusal);
  // Only a file that gave a reason for its refusal is logged; without a reason the values are
  // simply absent and callers use their fallbacks.
  if (!ini && !refusal.empty())
    LogInfo("Settings file \"" + file.string() + "\" is not read: " + refusal);
  return ini;
}
} // namespace

fs::path SettingsFile()
{
  const char* env = std::getenv("CORVANE_CONFIG");
  if (env && *env)
    return env;
  // When ProgramDir is empty, this yields the bare file name, which resolves against the current
  // folder.
  return ProgramDir() / "corvane.ini";
}

std::string SettingText(std::string_view section, std::string_view key, std::string_view fallback)
{
  if (auto ini = ReadSettings())
    if (auto value = ini->value(section, key))
      return *value;
  return std::string(fallback);
}

std::int32_t SettingInt(std::string_view section, std::string_view key, std::int32_t fallback)
{
  if (auto ini = ReadSettings())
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
