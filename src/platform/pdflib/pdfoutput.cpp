/*
 * Lets an operation build its result in a temporary file and move it into place on commit.
 * NamesAnInput has to be asked before an OutputFile is made, because the constructor already
 * deletes a file found at the output name.
 */
#include "platform/pdflib/pdfoutput_p.h"

#include "core/files.h"
#include "core/log4me.h"

#include <system_error>

namespace fs = std::filesystem;

namespace corvane::pdflib {

OutputFile::OutputFile(fs::path output) : output_(std::move(output))
{
  std::error_code ec;
  // symlink_status looks at a link itself, so a link whose target is gone is removed too.
  if (fs::exists(fs::symlink_status(output_, ec)) && !fs::is_directory(output_, ec))
    fs::remove(output_, ec);
  // Staying in the output's folder lets commit rename instead of copy: out/a.pdf is written as
  // out/.a.pdf.<guid>.part.
  temporary_ = output_.parent_path() / ("." + output_.filename().string() + "." + NewGuidText() + ".part");
}

OutputFile::~OutputFile()
{
  if (!committed_) {
    std::error_code ec;
    fs::remove(temporary_, ec);
  }
}

bool OutputFile::commit()
{
  std::error_code ec;
  fs::rename(temporary_, output_, ec);
  if (ec) {
    LogInfo("pdflib: cannot rename the finished file to \"" + output_.string() + "\": " + ec.message());
    return false;
  }
  committed_ = true;
  return true;
}

bool NamesAnInput(const fs::path& output, const std::vector<fs::path>& inputs)
{
  std::error_code ec;
  const fs::path out = fs::weakly_canonical(fs::absolute(output, ec), ec);
  for (const fs::path& input : inputs) {
    std::error_code ic;
    if (fs::weakly_canonical(fs::absolute(input, ic), ic) == out)
      return true;
    // Catches hard links, whose resolved paths differ.
    if (fs::exists(input, ic) && fs::exists(output, ic) && fs::equivalent(input, output, ic))
      return true;
  }
  return false;
}

} // namespace corvane::pdflib
