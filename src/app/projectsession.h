#pragma once
// The state of the open project and of the main window's editing, shared by open, save,
// the section editor, generation and export. One instance lives in the main window for the
// whole run; nothing here outlives it. The members keep the names the rest of Corvane uses
// for them.
//
// The open step fills this in; until it does, every member keeps its start-up value.

#include "core/files.h"
#include "model/annex.h"
#include "model/project.h"
#include "model/tbwork.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane {

struct ProjectSession {
  bool ProjectOpened = false; // set only after every check of the open step passed

  std::filesystem::path ProjectFileName; // the opened ".eps"
  std::filesystem::path ProjectDir;      // its work folder in the private temporary folder
  std::filesystem::path PdfOutDir;       // ProjectDir/pdfout
  std::filesystem::path TbFileDir;       // ProjectDir/tbFile
  std::filesystem::path QzFileDir;       // ProjectDir/qzFile (composed only)
  std::filesystem::path FileListFile;    // ProjectDir/filelist.xml
  std::filesystem::path DataXmlFile;     // the project data file named by the file list
  std::filesystem::path TbWorkListFile;  // ProjectDir/TBWorkList.xml
  // The model bindings (ProjectModel, CurProject, CurAnnex, CurTbWork, CurWorkItem) join
  // here with the open step.

  int SupplierCaCode = 0;
  int AgencyCaCode = 0;
  int ServerCaCode = 0;
  std::string EqbAppId;
  std::string EqbAppSecret;
  std::string EqbInitInfo;
  std::string WatermarkText;

  // Certificate values captured by the binding at open, for the export.
  std::string BjcaContainerName;
  std::string BjcaPin;
  std::string BjcaCertId;
  std::string CaCertId;
  std::string SzcaPin;
  std::string SzcaKeyName;

  // The section whose entry form is shown, and the section-tree filler's counter.
  std::string CurrentDirId;
  std::string CurrentPkgId;
  int TreeFillCount = 0;

  // The bindings and the project-file lock the save works with (set by the open step).
  model::XMLPROJECT CurProject;
  model::XMLANNEX CurAnnex;
  model::XMLTBWORK CurTbWork;
  FileLock ProjectFileLock;
};

// The files produced by a generation and read by the export: the list of generated PDFs
// and the dictionaries of their parts and digests, and the digests of the sealed files.
// Made empty at start-up and kept for the whole run.
struct ProducedFileMaps {
  std::vector<std::string> ProducedPdfList;
  std::map<std::string, std::string> ProducedPdfParts;
  std::map<std::string, std::string> ProducedPdfDigests;
  std::map<std::string, std::string> SealedPdfDigests;

  void clear()
  {
    ProducedPdfList.clear();
    ProducedPdfParts.clear();
    ProducedPdfDigests.clear();
    SealedPdfDigests.clear();
  }
};

} // namespace corvane
