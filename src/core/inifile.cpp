#include "core/inifile.h"

#include <fstream>
#include <ini.h>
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

int Handler(void* user, const char* section, const char* name, const char* value)
{
  static_cast<IniValues*>(user)->add(section, name, value ? value : "");
  return 1;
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

std::optional<IniValues> ReadIniFile(const fs::path& file)
{
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  // inih reads an indented line as the continuation of the previous value; the profile
  // functions read it as a line of its own, so the indentation goes before inih sees it.
  std::string text, line;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    text.append(line, start == std::string::npos ? line.size() : start).push_back('\n');
  }
  if (in.bad())
    return std::nullopt;
  IniValues values;
  // A line inih cannot parse only makes it report that line; the rest is still read, as the
  // profile functions do.
  if (ini_parse_string(text.c_str(), Handler, &values) < 0)
    return std::nullopt;
  return values;
}

} // namespace corvane
