#pragma once
// The sample tender of scripts/make-sample, made afresh in a private folder for each test, with
// small editing helpers for the cases the tests add to it.

#include <filesystem>
#include <vector>
#include <string>

#include "model/annex.h"
#include "model/project.h"
#include "support/testdirs.h"

namespace corvane::testing {

inline constexpr const char* kSampleDataFile = "HNZC2026-0158.xml";

class SampleFolder {
public:
  SampleFolder(); // runs scripts/make-sample into the folder; throws when it fails
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  std::filesystem::path dataFile() const { return dir_ / kSampleDataFile; }
  model::XMLPROJECT LoadProject() const { return model::LoadPROJECT(dataFile()); }
  model::XMLANNEX LoadAnnex() const { return model::LoadANNEX(dir_ / "filelist.xml"); }

private:
  TempDir dir_;
};

// Sets SFXY of the packages: 1 for those whose ID is listed, 0 for the others.
void SelectPackages(const model::XMLPROJECT& project, const std::vector<std::string>& ids);

// Removes the sections listed after the one with ID `last` (the sample's first sections, d01 to
// d04, are what the tests of trees, counts and lists pin; the later ones have tests of their own,
// so adding a section does not change those pins).
void KeepSectionsThrough(const model::XMLPROJECT& project, const std::string& last);

// The section of the sample with that ID (the test fails with an exception when there is none).
model::XMLDIRECTORY Directory(const model::XMLPROJECT& project, const std::string& id);

} // namespace corvane::testing
