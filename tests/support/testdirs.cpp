/*
 * Gives each TempDir object its own folder on disk, resolves the source and build trees, and moves
 * whole files as unconverted bytes.
 */
#include "support/testdirs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvane::testing {

namespace {
fs::path FromEnv(const char* name, const char* fallback)
{
  const char* v = std::getenv(name);
  // A variable set to the empty string counts as unset.
  return v && *v ? fs::path(v) : fs::path(fallback);
}
} // namespace

TempDir::TempDir()
{
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = fs::path(tmp && *tmp ? tmp : "/tmp") / "corvane-tests";
  fs::create_directories(base);
  // mkdtemp overwrites the six X in place, hence the mutable string: TMPDIR=/var/x gives something
  // like /var/x/corvane-tests/t-a1B2c3.
  std::string templ = (base / "t-XXXXXX").string();
  if (!mkdtemp(templ.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir()
{
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path SourceDir() { return FromEnv("CORVANE_SOURCE_DIR", CORVANE_SOURCE_DIR_DEFAULT); }
fs::path BuildDir() { return FromEnv("CORVANE_BUILD_DIR", CORVANE_BUILD_DIR_DEFAULT); }

std::string ReadBytes(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
  // A bare file name has an empty parent path, which names no folder to create.
  if (file.has_parent_path())
    fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + file.string());
}

} // namespace corvane::testing
