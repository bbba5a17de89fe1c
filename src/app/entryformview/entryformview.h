#pragma once
// The entry form's widgets: the body of one content's group in lcMain, drawn from the plan
// (entryform::FormPlan) and bound to the form state (entryform::FormState). Nothing here holds
// a rule of its own: values and entries live in the state, under the block's index.
//
// Group bodies (text, picture, attachment): the header ("追加内容"/"追加文件" beside
// desktop_titleline.png), the button bar of shape buttons, then one row per entry (caption,
// control, the attachment group's arrows with their spacers, the delete button or an empty
// place). Entry-form bodies: the template's rows of labels and editors, the toolbar and the
// appended items. A failed content shows only why it failed.
//
// Widget names, for the window and tests: a template editor is named by its field ("C01"), its
// capital-amount box "capital_C01", a quote-grid slot "quote_C01"; an entry row "row_<id>" with
// its control "memo", "image" or "attachment", its buttons named by their picture stem; the
// toolbar's buttons "tool_<stem or delete>": tool_delete, tool_text, tool_image, tool_upload.

#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "app/entryformview/editors.h"
#include "core/prompts.h"
#include "entryform/formplan.h"

class QWidget;

namespace corvane {
class Prompts;
}

namespace corvane::entryformview {

struct ViewOptions {
  std::filesystem::path imagesDir; // the shape buttons' pictures (the program's images/)
  int formWidth = 1000;            // the width of tp_form, for the editors' width rule
  // Read-only, nothing can be typed or appended. Editable, the widgets write into the state as
  // the person types, and the buttons run the form's handlers (entryform/formhandlers.h) when
  // `prompts` is given; after a handler changed the entries the body is drawn again.
  bool readOnly = true;
  RefusalSink refused; // the box of a refused paste; empty: a QMessageBox captioned "提示"
  Prompts* prompts = nullptr;     // the handlers' boxes and file dialog; grids' and HTML pages' notices
  std::filesystem::path workDir;  // where appended files are copied (resources/tb/)
  // Opens a file with the desktop's program (a picture's double click, "打开附件").
  std::function<void(const std::filesystem::path&)> openFile;
  std::function<void(std::string_view)> log;
  // Called after the person changed the form (the state's FjdnrChange is set): the window's
  // own change flag follows.
  std::function<void()> changed;
};

// The body of content `block` of `plan`, made as a child of `parent`. The state takes its
// values and entries from `plan` first when it has not yet (FormState::Fill). Signals are
// connected after the values are in, so a fresh form stays unchanged. `state` must outlive the
// widgets (they write into it). A block index outside the plan, or a content with nothing to
// show (documents, "7", "17"), gives an empty widget.
QWidget* MakeBlockBody(QWidget* parent, const entryform::FormPlan& plan, std::size_t block,
                       entryform::FormState& state, const ViewOptions& options);

} // namespace corvane::entryformview
