/*
 * Loads and creates the file list of a work folder, finds entries in it by kind and maps an
 * entry's WJM to a path through the work-folder functions, so names are not joined to the folder
 * here.
 */
#include "model/annex.h"

#include "core/workpath.h"

namespace corvane::model {

bool KindMayBeMissingAtOpen(std::int32_t kind)
{
  switch (kind) {
  case FileKind::TenderDocument:
  case FileKind::ContentFile:
  case FileKind::OfficeSectionFile:
  case FileKind::PostedDocument:
  case FileKind::BillOfQuantities:
  case FileKind::Carried12:
    return true;
  default:
    return false;
  }
}

std::optional<std::filesystem::path> XMLFILE_::FullPath(const std::filesystem::path& workDir) const
{
  return ResolveWorkPath(workDir, WJM());
}

std::optional<std::filesystem::path> XMLFILE_::ExistingPath(const std::filesystem::path& workDir) const
{
  return FindWorkFile(workDir, WJM());
}

XMLANNEX LoadANNEX(const std::filesystem::path& file)
{
  return LoadRoot<XMLANNEX>(file);
}

XMLANNEX NewANNEX()
{
  return NewDocument<XMLANNEX>();
}

std::optional<XMLFILE_> LastFileOfKind(const XMLANNEX& annex, std::int32_t kind)
{
  // Each match overwrites the one before, so the walk goes to the end: for kinds 1, 2, 1 a search
  // for 1 returns the third entry.
  std::optional<XMLFILE_> found;
  for (XMLFILE_ f : annex)
    if (f.WJLB() == kind)
      found = f;
  return found;
}

} // namespace corvane::model
