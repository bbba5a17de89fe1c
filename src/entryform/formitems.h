#pragma once
// What one content of an entry form holds, as data: the rows of a template form with their
// editors, the buttons of its bars and the entry rows of the text, picture and attachment
// groups. The window turns these into widgets; FormState (formplan.h) holds the values and
// entries they start from.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/postdata.h"

namespace corvane::entryform {

// ---- template forms -------------------------------------------------------------------------

// The editor a placeholder's column asks for (by SJLX).
enum class EditorKind {
  Currency,  // "A", "S", "G", "F", "Z", "J", "Q": an optional decimal number
  Mask,      // "N", "81", "82": text under a numeric regular-expression mask
  Text,      // any other kind ("C", "Y" without brand-discount rows...)
  Discount,  // "Y" with brand-discount rows: their mean, read-only
  QuoteGrid, // "B": the multi-currency quote grid, built with the grids
};

// One brand-discount row of a "Y" cell: PMXH, PPXH and YHL at the same position, and the name
// of the brand PPXH names in the catalogue ("" when none).
struct DiscountRow {
  std::string PMXH;
  std::string PPXH;
  std::string YHL;
  std::string PPMC;
  friend bool operator==(const DiscountRow&, const DiscountRow&) = default;
};

// The editor of one placeholder {Cnn}.
struct EditorPlan {
  std::string field;    // "C" + nn: the key of its value in FormState, shared by repeats
  std::string columnId; // the COLUMN's ID (the CELL it is saved to)
  std::string kind;     // SJLX
  std::string caption;  // ZDSM
  EditorKind editor = EditorKind::Text;
  int length = 0;       // CD as an integer (default 1): the currency editor's length, the masks'
  int decimals = 0;     // XSW, at least 0
  // Text editors: at most this many characters, 0 for no limit. Currency editors: CD
  // characters. Masks: 0 (the mask limits).
  int maxLength = 0;
  std::string displayFormat; // currency: "￥,0" or "￥,0." + D zeros
  std::string maxValue;      // currency: the largest value, as decimal text
  std::string mask;          // masks: the PCRE pattern
  std::string hint;
  int widthBasis = 0;        // text and mask editors: CD × 8 (EditorWidth makes the width)
  bool capitalAmount = false; // "Q": the read-only capital-amount box follows
  // The saved value after XmlUnescape (currency: as a plain decimal text); nullopt when none.
  std::optional<std::string> saved;
  std::string capital;          // "Q": MoneyToChinese of the saved value
  bool overLimit = false;       // the saved text is longer than maxLength (shown whole)
  std::vector<DiscountRow> discounts; // "Y" with ZBJGBZ 2 or 3
};

// One item of a template row, in the order shown.
struct TemplateItem {
  enum class Kind {
    Label,         // text
    Editor,        // editor
    CapitalAmount, // the read-only box beside the "Q" editor editor.field
  };
  Kind kind = Kind::Label;
  std::string text;
  EditorPlan editor;
};

struct TemplateRow {
  std::vector<TemplateItem> items;
};

// ---- buttons --------------------------------------------------------------------------------

// What a bar button does (its handler comes with the form's handlers).
enum class ButtonAction {
  DeleteContent,    // "删除内容" of a template form's toolbar
  AppendText,       // "追加文字"
  AppendPicture,    // "追加图片"
  AppendAttachment, // "追加附件"
  LoadMainPicture,  // the picture group's replace button
  AddFile,          // the attachment group's one button
};

struct BarButton {
  ButtonAction action = ButtonAction::AppendText;
  std::string caption; // the toolbar caption; the shape buttons' text (their pictures carry it)
  std::string stem;    // shape buttons: the picture stem under images/; "" on a toolbar
  friend bool operator==(const BarButton&, const BarButton&) = default;
};

// ---- entries ---------------------------------------------------------------------------------

enum class EntryKind { Text, Picture, Attachment };

// One entry row of a content: a posted XXNR, the text group's default row or the picture
// group's main picture.
struct Entry {
  int id = 0;                 // unique within the form, from 1 up, never reused
  EntryKind kind = EntryKind::Text;
  std::string caption;        // "文字内容：", "追加文字：", "图片内容："...; "" in files and templates
  std::string text;           // the memo's text; an attachment's shown name
  std::string hint;           // a picture's hint (its NRMC)
  std::optional<std::filesystem::path> file; // picture or attachment file inside the work folder
  std::string fileName;       // a picture's caption: the file's name
  bool deletable = false;     // a delete button ends the row
  bool counted = false;       // counts against the content's ZJNRS
  bool mainPicture = false;   // the picture group's main picture (empty until one is posted)
  bool defaultText = false;   // the text group's default row: NR, unchanged
  bool openButton = false;    // the template's attachments: "打开附件"
  bool overLimit = false;     // a text longer than the memo's 1024 characters (shown whole)
  model::XMLXXNR xxnr;        // the posted item it came from; null for the default rows
};

// Arrows of a file row: the up arrow and its spacer unless the row is the first of its content,
// the down arrow and its spacer unless it is the last.
struct Arrows {
  bool up = false;
  bool down = false;
  friend bool operator==(const Arrows&, const Arrows&) = default;
};

} // namespace corvane::entryform
