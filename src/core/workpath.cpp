/*
 * Turns a relative name into a path under a root folder, one component at a time, and refuses
 * names that could climb out of it. SplitRelativeName checks the text alone; ResolveWorkPath then
 * walks the parts against the disk, trying the exact name before one in another letter case;
 * FindWorkFile adds the test that the result is a regular file. A refusal travels up through all
 * three as nullopt.
 */
#include "core/workpath.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane {

namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
         });
}

} // namespace

std::optional<std::vector<std::string>> SplitRelativeName(std::string_view name)
{
  if (name.empty() || name.front() == '/' || name.front() == '\\')
    return std::nullopt;
  if (name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    // "a\./b" gives the parts a and b, while "a//b" gives an empty part between its separators and
    // is refused.
    size_t end = name.find_first_of("/\\", start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part == "..")
      return std::nullopt;
    if (part != ".")
      parts.emplace_back(part);
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  // A name such as "." passes the loop but leaves no component, so it would name the root itself.
  if (parts.empty())
    return std::nullopt;
  return parts;
}

std::optional<fs::path> ResolveWorkPath(const fs::path& root, std::string_view name)
{
  auto parts = SplitRelativeName(name);
  if (!parts)
    return std::nullopt;
  fs::path current = root;
  bool onDisk = true; // the folder `current` exists, so its entries can be looked up
  for (const std::string& part : *parts) {
    std::error_code ec;
    fs::path exact = current / part;
    if (onDisk) {
      // symlink_status does not follow links, so a link is recognised as one even when its target
      // is missing.
      auto status = fs::symlink_status(exact, ec);
      if (!ec && fs::exists(status)) {
        if (fs::is_symlink(status))
          return std::nullopt;
        current = exact;
        continue;
      }
      std::optional<fs::path> match;
      for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
        if (EqualsIgnoringAsciiCase(it->path().filename().string(), part)) {
          match = it->path();
          break;
        }
      }
      if (match) {
        if (fs::is_symlink(fs::symlink_status(*match, ec)))
          return std::nullopt;
        current = *match;
        continue;
      }
      // No entry matched, so nothing can exist below this part either; the remaining parts are
      // joined without looking at the disk.
      onDisk = false;
    }
    current = exact;
  }
  return current;
}

std::optional<fs::path> FindWorkFile(const fs::path& root, std::string_view name)
{
  auto path = ResolveWorkPath(root, name);
  std::error_code ec;
  if (!path || !fs::is_regular_file(fs::symlink_status(*path, ec)))
    return std::nullopt;
  return path;
}

} // namespace corvane
