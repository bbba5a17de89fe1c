// Walks of large model lists: a section that applies to 40,000 packages (its SYBDS list) and a
// file list of 70,000 entries, walked by index as the helpers' loops do, by iteration, and
// through the routines that walk them (the required count, both section trees, the file-list
// rebuild). Each row runs in a child process on a freshly built model, so its time and peak
// memory are its own; a walk that is linear takes milliseconds here.

#include "benchtree.h"
#include "model/annex.h"
#include "model/project.h"
#include "project/annexfiles.h"
#include "project/projecthelpers.h"
#include "project/projecttree.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::bench;

namespace {

constexpr int kPackageIds = 40000;
constexpr int kListedFiles = 70000;

// One selected package and one section listed for it kPackageIds times, with one content.
model::XMLPROJECT ManyPackageIds()
{
  model::XMLPROJECT p = model::ParseRoot<model::XMLPROJECT>("<PROJECT/>");
  model::XMLPACKAGE package = p.PACKAGES().Add();
  package.setID("P1");
  package.setBMC("第一包");
  package.setSFXY(1);
  model::XMLDIRECTORY d = p.DIRECTORIES().Add();
  d.setID("D1");
  d.setZLMC("技术部分");
  d.setMBTG("1");
  model::XMLSYBDS ids = d.SYBDS();
  for (int i = 0; i < kPackageIds; ++i)
    ids.Add(i % 2 ? "P1" : "P" + std::to_string(i + 2));
  model::XMLCONTENT c = d.CONTENTS().Add();
  c.setLX("1");
  c.setNRLB("0");
  return p;
}

// A file list of kListedFiles tender attachments (kept by the rebuild) after the data file.
model::XMLANNEX ManyListedFiles()
{
  model::XMLANNEX annex = model::NewANNEX();
  model::XMLFILE_ data = annex.Add();
  data.setWJM("data.xml");
  data.setWJLB(model::FileKind::ProjectData);
  for (int i = 0; i < kListedFiles; ++i) {
    model::XMLFILE_ f = annex.Add();
    f.setWJM("resources/zb/" + std::to_string(i) + ".pdf");
    f.setWJLB(model::FileKind::TenderAttachment);
  }
  return annex;
}

// A project whose one content holds kListedFiles posted documents (kind 7 on the list).
model::XMLPROJECT ManyPostedDocuments()
{
  model::XMLPROJECT p = model::ParseRoot<model::XMLPROJECT>("<PROJECT/>");
  model::XMLCONTENT c = p.DIRECTORIES().Add().CONTENTS().Add();
  c.setNRMC("投标文件");
  model::XMLXXNRS items = c.POSTDATA().Add().XXNRS();
  for (int i = 0; i < kListedFiles; ++i) {
    model::XMLXXNR item = items.Add();
    item.setNRLB("6");
    item.setNRZ("resources/tb/" + std::to_string(i) + ".docx");
  }
  return p;
}

int Check(bool ok) { return ok ? 0 : 1; }

void Row(const char* what, const Measure& m)
{
  std::printf("%-52s %8.3f s  peak %7.1f MB  %s\n", what, m.seconds, m.peakMb, m.ok ? "" : "FAILED");
}

} // namespace

int main(int argc, char** argv)
{
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("corvane-modelbench-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::setvbuf(stdout, nullptr, _IOLBF, 0); // each row as it is measured
  bool ok = true;
  auto run = [&](const char* what, const std::function<int()>& body) {
    const Measure m = InChild(body);
    Row(what, m);
    ok = ok && m.ok;
  };

  std::printf("%d SYBDS entries in one section, %d listed files\n\n", kPackageIds, kListedFiles);
  run("build the 40,000-entry section (reference)", [] { return Check(ManyPackageIds().DIRECTORIES().Count() == 1); });
  run("SYBDS by index: for (i < Count()) list[i]", [] {
    model::XMLSYBDS ids = ManyPackageIds().DIRECTORIES()[0].SYBDS();
    int p1 = 0;
    for (int i = 0; i < ids.Count(); ++i)
      p1 += ids[i] == "P1";
    return Check(p1 == kPackageIds / 2);
  });
  run("SYBDS by index from the last to the first", [] {
    model::XMLSYBDS ids = ManyPackageIds().DIRECTORIES()[0].SYBDS();
    int p1 = 0;
    for (int i = ids.Count() - 1; i >= 0; --i)
      p1 += ids[i] == "P1";
    return Check(p1 == kPackageIds / 2);
  });
  run("CountRequiredContents", [] { return Check(project::CountRequiredContents(ManyPackageIds()) == kPackageIds / 2); });
  run("FillDirectoryTree", [] {
    project::ProjectTree tree;
    project::FillDirectoryTree(tree, ManyPackageIds());
    return Check(tree.nodes().size() == 1 + kPackageIds / 2);
  });
  run("FillContentTree", [] {
    project::ProjectTree tree;
    int fills = 0;
    project::FillContentTree(tree, ManyPackageIds(), fills);
    return Check(tree.nodes().size() == 2 + kPackageIds / 2);
  });

  std::printf("\n");
  run("build the 70,000-entry file list (reference)", [] { return Check(ManyListedFiles().Count() == kListedFiles + 1); });
  run("file list by index, deleting every other entry", [] {
    model::XMLANNEX annex = ManyListedFiles();
    for (int i = annex.Count() - 1; i >= 0; --i)
      if (i % 2)
        annex.Delete(i);
    return Check(annex.Count() == kListedFiles / 2 + 1);
  });
  run("BuildAnnexXml over 70,000 kept entries", [&] {
    model::XMLANNEX annex = ManyListedFiles();
    project::BuildAnnexXml(model::ParseRoot<model::XMLPROJECT>("<PROJECT/>"), annex, work);
    return Check(annex.Count() == kListedFiles + 1);
  });
  run("BuildAnnexXml listing 70,000 posted documents", [&] {
    model::XMLANNEX annex = model::NewANNEX();
    project::BuildAnnexXml(ManyPostedDocuments(), annex, work);
    return Check(annex.Count() == kListedFiles);
  });
  fs::remove_all(work);
  return ok ? 0 : 1;
}
