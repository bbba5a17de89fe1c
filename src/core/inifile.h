#pragma once
// INI files read the way the Windows profile functions read them, which is how the users
// who edit "log4me.ini" and "corvane.ini" expect them to behave.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class IniValues {
public:
  // The value of `key` in `section`, or nullopt when the file has no such key. Section and
  // key names match without regard to ASCII case. A key that is present with nothing after
  // "=" gives the empty text, not nullopt. When a key appears twice, the first one counts.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;

  // Used by the reader; `value` arrives trimmed, a pair of surrounding quotes is removed.
  void add(std::string_view section, std::string_view key, std::string_view value);

private:
  std::map<std::string, std::string> values_; // "section\nkey" in lower case -> value
};

// Reads INI text: "[section]" lines, "key=value" (or "key:value") lines, comment lines
// starting with ';' or '#', and " ;" comments after a value. Lines may be of any length and
// names too: nothing is ever cut. A UTF-8 byte-order mark is skipped. Lines that are none of
// these are ignored; an indented line is a line of its own, never the continuation of the
// one before. Values are trimmed, and one pair of matching double or single quotes around a
// value is removed. A NUL byte anywhere refuses the whole text: nullopt, and `refusal` (when
// given) says which line and key ("line 3 (key \"password\") holds a NUL byte").
std::optional<IniValues> ParseIniText(std::string_view text, std::string* refusal = nullptr);

// ParseIniText of the file's bytes. nullopt when the file does not exist, is not a regular
// file, cannot be read, or is refused (then `refusal` says why; it is left alone otherwise).
std::optional<IniValues> ReadIniFile(const std::filesystem::path& file, std::string* refusal = nullptr);

} // namespace corvane
