#pragma once
// The entry form of one section for one package, as data: one block per CONTENT of the
// section in list order, the page to show, the state of the document page's PDF button and the
// boxes the build raised. The window turns it into widgets and shows the boxes through the
// prompt port; nothing here touches a widget or the screen.
//
// Blocks are keyed by their index in the section's CONTENTS. The group number (SXH read as an
// integer, default 1) is only what the form shows and what the handlers were given; duplicate
// or out-of-range group numbers still get blocks of their own.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/directories.h"
#include "model/packages.h"
#include "model/project.h"

namespace corvane::entryform {

// The page of the content area that the form asks for.
enum class FormPage {
  Unchanged, // no content asked for a page (none, or only "7", "17" and unknown kinds)
  Form,      // tp_form: the groups of "0", "1", "2", "3"
  Document,  // tsWord: a document section ("6", "8", "10")
};
// Each content that shows a page turns to it as it is built, so the last one decides, except
// that a built entry form ("2") makes tp_form the page at the end.

// A box the build raised, shown by the caller (modal, with an error icon).
struct FormMessage {
  std::string text;
  std::string caption;
  friend bool operator==(const FormMessage&, const FormMessage&) = default;
};

// One CONTENT of the section.
struct ContentBlock {
  int index = 0;       // position in the section's CONTENTS
  int groupNumber = 1; // SXH as an integer, default 1
  std::string kind;    // NRLB (model::ContentKind)
  std::string caption; // NRMC
  // Document sections only: whether the PDF button is enabled for this content.
  std::optional<bool> pdfEnabled;
};

struct FormPlan {
  std::vector<ContentBlock> blocks;
  FormPage page = FormPage::Unchanged;
  // The PDF button of tsWord as the last document content left it; false when none.
  bool pdfEnabled = false;
  // The package the grid items read, found by ID when the section's MBTG is "1" (null otherwise
  // or when no package has the ID).
  model::XMLPACKAGE package;
  std::vector<FormMessage> messages;
};

// The error box of a section holding a document or source-file content ("7", "17"): such
// contents are not entered in this form.
inline constexpr const char* kTenderFileErrorText = "招标文件错误！";
inline constexpr const char* kTenderFileErrorCaption = "错误提示";

// The group number of a content: SXH as an integer, 1 when it is not one.
int GroupNumber(const model::XMLCONTENT& content);

// Whether the document section's PDF button is enabled for `content` and `packageId`: the last
// XXNR of the package's entry (the last POST whose BBH is the package ID and that has XXNR
// items) whose NRLB is the content's; its NRZ, or else its ZHWJ, names an existing regular
// file inside `workDir` (through the work-folder resolver) whose extension is ".pdf" in any
// letter case. A name the resolver refuses ("../a.pdf", absolute, empty) counts as missing.
bool DocumentPdfEnabled(const model::XMLCONTENT& content, const std::string& packageId,
                        const std::filesystem::path& workDir);

// Builds the form of `directory` for the package `packageId` (empty in a common section).
// A null directory gives an empty plan. Reading the model may add empty value elements that
// were missing (the binding's rule); nothing else in the model changes.
FormPlan BuildFormPlan(const model::XMLPROJECT& project, const model::XMLDIRECTORY& directory,
                       const std::string& packageId, const std::filesystem::path& workDir);

// The form shown: the section and package it was built for, its change flag and its plan.
struct FormState {
  std::string CurrentDirId;
  std::string CurrentPkgId;
  bool FjdnrChange = false;
  FormPlan plan;

  // The block of the first content whose group number is `groupNumber`, or null. With
  // duplicate group numbers the first content wins, as the handlers have always been given;
  // the other contents are reached by their block index.
  const ContentBlock* FindContentBySXH(int groupNumber) const;
};

} // namespace corvane::entryform
