#pragma once
// The suite's settings file: "corvane.ini" beside the program, or the file named by the
// environment variable CORVANE_CONFIG. Values the suite would otherwise build in (the archive
// password, keys, service endpoints) are read from it, each with its built-in value as the
// default, so a machine without the file behaves as shipped.
//
// Each caller names the section, the key and the default where it reads the value; no central
// list exists. The file is read afresh at every call (a few small reads per operation), so an
// edit takes effect at the next read. Settings that are secrets must never be logged or shown.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// $CORVANE_CONFIG when it is set and not empty, otherwise ProgramDir()/"corvane.ini".
std::filesystem::path SettingsFile();

// The value of `key` in `section` (names match without regard to ASCII case; the value is
// trimmed and one pair of surrounding quotes removed; values of any length are read whole).
// `fallback` when the file is missing, unreadable or refused (a NUL byte in it: logged with
// its line and key) or has no such key; a key present with an empty value gives "".
std::string SettingText(std::string_view section, std::string_view key, std::string_view fallback);

// SettingText read as a strict decimal integer (ParseStrictInt); `fallback` when the key is
// missing, empty or not such an integer.
std::int32_t SettingInt(std::string_view section, std::string_view key, std::int32_t fallback);

// The password of the project archive's entries, [archive] password. An empty value counts as
// missing: the archive is never written without its password.
std::string ArchivePassword();

} // namespace corvane
