#pragma once
// Folders for tests: a fresh private folder per test, and the source and build trees.

#include <filesystem>
#include <string>

namespace corvane::testing {

// A folder made for one test under the build tree's test area and removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// The source and build trees: $CORVANE_SOURCE_DIR / $CORVANE_BUILD_DIR when set, else the
// trees this program was built from.
std::filesystem::path SourceDir();
std::filesystem::path BuildDir();

// Whole file as bytes; "" when missing. And the reverse, creating parent folders.
std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);

} // namespace corvane::testing
