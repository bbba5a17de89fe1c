#pragma once
// The entry form of one section for one package, as data: one block per CONTENT of the
// section in list order, the page to show, the state of the document page's PDF button and the
// boxes the build raised. The window turns it into widgets and shows the boxes through the
// prompt port; nothing here touches a widget or the screen.
//
// Blocks are keyed by their index in the section's CONTENTS. The group number (SXH read as an
// integer, default 1) is only what the form shows and what the handlers were given; duplicate
// or out-of-range group numbers still get blocks of their own.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "entryform/formitems.h"
#include "entryform/tableblock.h"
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
  model::XMLCONTENT content; // the CONTENT itself (its append settings)
  // Document sections only: whether the PDF button is enabled for this content.
  std::optional<bool> pdfEnabled;

  // Why the content could not be built (Chinese, shown in its group); empty when it was. A
  // failed content shows only this and is never saved, so its entries stay in the model.
  std::string error;
  int appendLimit = 0; // ZJNRS as an integer (default 0); 0 or less: no limit
  // Text, picture and attachment groups: the header's caption ("追加内容", "追加文件").
  std::string header;
  // The button bar of a group, the toolbar of an entry form; empty: none.
  std::vector<BarButton> buttons;
  std::vector<TemplateRow> rows; // a template form's lines
  std::vector<Entry> entries;    // the rows of a group, the appended items of an entry form
  TableBlock table;              // an entry form's grid, quote grids or HTML page (tableblock.h)

  bool failed() const { return !error.empty(); }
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
  // The build changed the model: an attachment group cleared a dangling ZHWJ. The form then
  // starts changed (FjdnrChange), so the next save writes it.
  bool modelChanged = false;
  // Which build made the plan: unique per BuildFormPlan call in the run (copies share it); 0 for
  // a plan not built. FormState::Filled compares it.
  std::uint64_t build = 0;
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
// were missing (the binding's rule); the one other change is an attachment group's dangling
// ZHWJ, cleared (modelChanged). A content that fails to build is marked failed and the others
// are still built. Entry ids run from 1 over the whole form in build order.
FormPlan BuildFormPlan(const model::XMLPROJECT& project, const model::XMLDIRECTORY& directory,
                       const std::string& packageId, const std::filesystem::path& workDir);

// Where a value of the form lives: the content's block index and the field ("C" + nn of a
// template form). Repeated placeholders of one field share the value.
struct FieldKey {
  std::size_t block = 0;
  std::string field;
  friend auto operator<=>(const FieldKey&, const FieldKey&) = default;
};

// What the form holds for one content while it is shown.
struct BlockState {
  std::vector<Entry> entries; // in the order shown
  int ZJNRS = 0;              // the most appended entries; 0 or less: no limit
  int ZJNR_GS = 0;            // entries counted against it: those shown with a delete button
  bool fileRows = false;      // an attachment group: its rows follow the arrow rule
};

// The form shown: the section and package it was built for, its change flag, its plan and what
// the supplier sees in it: values by field, entries by content, and the running entry number.
struct FormState {
  std::string CurrentDirId;
  std::string CurrentPkgId;
  bool FjdnrChange = false;
  FormPlan plan;

  std::map<FieldKey, std::string> values; // template values as typed (currency: decimal text)
  std::vector<BlockState> blocks;         // one per plan block, by index
  int nrFlowNo = 0;                       // the last entry id given; the next entry takes +1
  // The entry clicked last (its id; -1 after a click on the main picture or a toolbar delete,
  // 0 before the first click) and its block. A new build starts with a fresh state.
  int selnrFlowNo = 0;
  std::size_t selectedBlock = 0;
  std::uint64_t filledBuild = 0;          // the plan build Fill took its values from
  TableForms tables;                      // the grids' and quote grids' tables (tableblock.h)

  // Takes the values and entries the form starts from out of `formPlan` (normally `plan`):
  // every saved template value, every block's entries and counts; FjdnrChange is set when the
  // build changed the model. `plan` itself is not touched.
  void Fill(const FormPlan& formPlan);
  // Whether Fill has run for this build's plan (a state kept across builds is filled again).
  bool Filled(const FormPlan& formPlan) const { return formPlan.build != 0 && filledBuild == formPlan.build; }

  // The value of a field, "" when none.
  std::string value(std::size_t block, const std::string& field) const;
  // Sets a value and marks the form changed when it differs.
  void setValue(std::size_t block, const std::string& field, const std::string& text);
  // The entry with that id in the block, or null.
  const Entry* entry(std::size_t block, int id) const;
  // The arrows of an attachment group's row by the arrow rule; none for other rows.
  Arrows arrows(std::size_t block, int id) const;

  // The block of the first content whose group number is `groupNumber`, or null. With
  // duplicate group numbers the first content wins, as the handlers have always been given;
  // the other contents are reached by their block index.
  const ContentBlock* FindContentBySXH(int groupNumber) const;
};

} // namespace corvane::entryform
