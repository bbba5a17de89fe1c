#pragma once
// The state of the open project and of the main window's editing, shared by open, save,
// the section editor, generation and export. One instance lives in the main window for the
// whole run; nothing here outlives it. The members keep the names the rest of Corvane uses
// for them.
//
// The open step fills this in; until it does, every member keeps its start-up value.

#include "core/certlist.h"
#include "core/files.h"
#include "model/annex.h"
#include "model/project.h"
#include "model/tbwork.h"
#include "project/catype.h"
#include "project/dqjdinfo.h"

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
  std::filesystem::path BackupExtractDir; // PdfOutDir + "Back": the ".bak" is extracted here
  std::filesystem::path ResourcesDir;     // ProjectDir/resources/tb

  // The bindings. ProjectModel is set as soon as the data file loaded (generation reads it);
  // CurProject is the same model, set only once every check of the open passed (everything
  // else reads it). Null handles until then.
  model::XMLPROJECT ProjectModel;
  model::XMLPROJECT CurProject;
  model::XMLANNEX CurAnnex;
  model::XMLTBWORK CurTbWork;            // loaded or new; written only by the next save
  model::XMLTBWORK_WORKITEM CurWorkItem; // the work item added by this open
  model::PcIdentifiers MachineIdTexts;   // this PC's identifiers, as recorded in CurWorkItem
  // The work-log entry written last in this run (by the entry form's save or an import).
  model::XMLTBWORK_WORKITEM_CONTENTS_CONTENT LastWorkContent;

  // Held from the open's extraction on while the project is open; the save releases it
  // around writing the project file (CloseFileLock) and takes it again (OpenFileLock, which
  // returns true when it FAILED).
  FileLock ProjectFileLock;
  // The work folder's relative-name mapping; WorkDir is ProjectDir once the file list loaded.
  project::TdqjdInfo DqjdInfo;
  // The mobile service endpoint the certificate kinds selected at open.
  project::MobileEndpointChoice MobileEndpoint;

  // An open is running (it pumps events): a second open waits for it, and so does a close.
  bool OpenRunning = false;

  int SupplierCaCode = 0; // a supplier kind word naming no kind counts as BJCA (5)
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

  ProjectSession() = default;
  ProjectSession(const ProjectSession&) = delete;
  ProjectSession& operator=(const ProjectSession&) = delete;
  // The secrets do not linger in freed memory.
  ~ProjectSession()
  {
    WipeSecret(BjcaPin);
    WipeSecret(SzcaPin);
    WipeSecret(EqbAppSecret);
  }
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
