/*
 * Prepares a sample project for a test and edits its loaded model in place. The constructor fills
 * the private folder, and the other helpers then work on the project loaded from it, so their
 * changes stay in memory until something saves them.
 */
#include "sample.h"

#include "support/sampletender.h"

#include <stdexcept>

namespace corvane::testing {

SampleFolder::SampleFolder()
{
  if (!MakeSampleTender(dir_.path()))
    throw std::runtime_error("scripts/make-sample failed");
}

void SelectPackages(const model::XMLPROJECT& project, const std::vector<std::string>& ids)
{
  for (model::XMLPACKAGE p : project.PACKAGES()) {
    bool on = false;
    for (const std::string& id : ids)
      on = on || p.ID() == id;
    p.setSFXY(on ? 1 : 0);
  }
}

void KeepSectionsThrough(const model::XMLPROJECT& project, const std::string& last)
{
  model::XMLDIRECTORIES sections = project.DIRECTORIES();
  int keep = -1;
  for (int i = 0; i < sections.Count(); ++i) {
    if (sections[i].ID() == last)
      keep = i + 1;
  }
  if (keep < 0)
    throw std::runtime_error("no section " + last);
  // Each deletion moves the later sections up, so the index stays at keep: with 6 sections and
  // keep 4, index 4 is deleted twice.
  while (sections.Count() > keep)
    sections.Delete(keep);
}

model::XMLDIRECTORY Directory(const model::XMLPROJECT& project, const std::string& id)
{
  for (model::XMLDIRECTORY d : project.DIRECTORIES())
    if (d.ID() == id)
      return d;
  throw std::runtime_error("no section " + id);
}

} // namespace corvane::testing
