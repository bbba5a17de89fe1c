#include "sample.h"

#include "support/sampletender.h"

#include <algorithm>
#include <stdexcept>

namespace corvane::testing {

SampleFolder::SampleFolder()
{
  if (!MakeSampleTender(dir_.path()))
    throw std::runtime_error("scripts/make-sample failed");
}

model::XMLPROJECT SampleFolder::LoadFirstSections() const
{
  model::XMLPROJECT project = LoadProject();
  const std::vector<std::string> first = {"d01", "d02", "d0201", "d0202", "d03", "d04"};
  model::XMLDIRECTORIES directories = project.DIRECTORIES();
  for (int i = directories.Count() - 1; i >= 0; --i) {
    const std::string id = directories[i].ID();
    if (std::find(first.begin(), first.end(), id) == first.end())
      directories.Delete(i);
  }
  return project;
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

model::XMLDIRECTORY Directory(const model::XMLPROJECT& project, const std::string& id)
{
  for (model::XMLDIRECTORY d : project.DIRECTORIES())
    if (d.ID() == id)
      return d;
  throw std::runtime_error("no section " + id);
}

} // namespace corvane::testing
