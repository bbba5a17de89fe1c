#include "core/inifile.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane {

namespace {

std::string Key(std::string_view section, std::string_view key)
{
  std::string out;
  out.reserve(section.size() + key.size() + 1);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  for (char c : section)
    out.push_back(lower(c));
  out.push_back('\n');
  for (char c : key)
    out.push_back(lower(c));
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trim(std::string_view s)
{
  while (!s.empty() && IsSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

// Where the first of `stops` stands in `s`, or where a comment begins (";" after a blank);
// s.size() when neither occurs.
std::size_t FindStopOrComment(std::string_view s, std::string_view stops)
{
  bool afterBlank = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (stops.find(s[i]) != std::string_view::npos || (afterBlank && s[i] == ';'))
      return i;
    afterBlank = IsSpace(s[i]);
  }
  return s.size();
}

// The key of a line for a message: what stands before "=" or ":", NUL bytes left out; ""
// for a line that holds no key.
std::string KeyOfLine(std::string_view line)
{
  line = Trim(line);
  const std::size_t equals = line.find_first_of("=:");
  if (line.empty() || line.front() == '[' || line.front() == ';' || line.front() == '#' ||
      equals == std::string_view::npos)
    return {};
  std::string key;
  for (char c : Trim(line.substr(0, equals)))
    if (c != '\0')
      key.push_back(c);
  return key;
}

} // namespace

std::optional<std::string> IniValues::value(std::string_view section, std::string_view key) const
{
  auto it = values_.find(Key(section, key));
  if (it == values_.end())
    return std::nullopt;
  return it->second;
}

void IniValues::add(std::string_view section, std::string_view key, std::string_view value)
{
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  values_.emplace(Key(section, key), std::string(value)); // emplace keeps the first one
}

std::optional<IniValues> ParseIniText(std::string_view text, std::string* refusal)
{
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  IniValues values;
  std::string section;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (raw.find('\0') != std::string_view::npos) {
      // A NUL would end the text for any reader that stops there, and silently take the
      // rest of the value (and of the file) with it.
      if (refusal) {
        *refusal = "line " + std::to_string(number);
        if (const std::string key = KeyOfLine(raw); !key.empty())
          *refusal += " (key \"" + key + "\")";
        *refusal += " holds a NUL byte";
      }
      return std::nullopt;
    }
    // Blanks in front never continue the previous value: an indented line is a line of its own.
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#')
      continue;
    if (line.front() == '[') {
      const std::string_view inner = line.substr(1);
      const std::size_t close = FindStopOrComment(inner, "]");
      if (close < inner.size() && inner[close] == ']')
        section = std::string(inner.substr(0, close));
      continue; // a section line without its "]" is skipped; the section stays
    }
    const std::size_t equals = FindStopOrComment(line, "=:");
    if (equals == line.size() || line[equals] == ';')
      continue; // neither a key nor anything else we know
    std::string_view value = line.substr(equals + 1);
    value = value.substr(0, FindStopOrComment(value, ""));
    values.add(section, Trim(line.substr(0, equals)), Trim(value));
  }
  return values;
}

std::optional<IniValues> ReadIniFile(const fs::path& file, std::string* refusal)
{
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string text;
  char chunk[4096];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  if (in.bad())
    return std::nullopt;
  return ParseIniText(text, refusal);
}

} // namespace corvane
