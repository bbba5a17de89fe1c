// Draws entry forms of the sample tender into PNG files, for looking at them:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/entryformview/entryform_screenshots OUTDIR
// Each content's body sits in a captioned group as in lcMain; most are drawn read-only as the
// window shows them, some editable; the shape buttons' four state pictures are drawn side by
// side. Not a test: it checks nothing, it only shows.

#include "app/entryformview/entryformview.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

#include "entryform/formhandlers.h"
#include "entryform/formsave.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

using namespace corvane;

namespace {

// Returns the first entry of project.DIRECTORIES() whose ID equals id. Without a match the result
// is a default-constructed element, which both callers pass on to BuildFormPlan unchecked, so the
// ids given in main have to be ones the sample tender contains.
model::XMLDIRECTORY FindDirectory(const model::XMLPROJECT& project, const std::string& id)
{
  for (model::XMLDIRECTORY d : project.DIRECTORIES()) {
    if (d.ID() == id)
      return d;
  }
  return {};
}

// Draws the form straight from a fresh plan, with no Fill and no handler run, and returns whether
// the PNG was saved. The same width goes into the view options and the page, so the bodies are
// made for the page they sit in.
bool Draw(const model::XMLPROJECT& project, const std::filesystem::path& work, const char* section,
          const std::string& pkg, bool readOnly, const QString& file, int width)
{
  const model::XMLDIRECTORY dir = FindDirectory(project, section);
  // Declared before page on purpose: locals die in reverse order, so the page and its child
  // widgets go first, while the state, plan and options they were given still exist.
  entryform::FormState state;
  state.plan = entryform::BuildFormPlan(project, dir, pkg, work);
  entryformview::ViewOptions options;
  options.imagesDir = testing::BuildDir() / "src/app/corvane/images";
  options.readOnly = readOnly;
  options.formWidth = width;
  QWidget page;
  // The selector matches the object name set on the next line, so the white background stays on
  // the page itself and is not inherited as a rule by the groups and bodies inside it.
  page.setStyleSheet("QWidget#page { background: white; }");
  page.setObjectName("page");
  page.setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(&page);
  // One group per block, in plan order. The body is made from the whole plan plus the block's
  // index, so i has to stay the position in plan.blocks.
  for (std::size_t i = 0; i < state.plan.blocks.size(); ++i) {
    auto* group = new QGroupBox(QString::fromStdString(state.plan.blocks[i].caption), &page);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(entryformview::MakeBlockBody(group, state.plan, i, state, options));
    column->addWidget(group);
  }
  // The stretch takes up spare height, so the groups keep to the top instead of being pulled
  // apart.
  column->addStretch(1);
  // The size hint covers the groups only once all of them are in the layout, so the height is
  // taken after the loop; taken earlier, the picture would cut blocks off.
  page.resize(width, page.sizeHint().height());
  page.show();
  // Lets the pending show and layout events run before the grab. grab() renders the widget itself,
  // so other windows on the display do not matter.
  QApplication::processEvents();
  const bool ok = page.grab().save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

// A section's form edited through the handlers and the state, saved into the model and built
// again, then drawn editable: what the supplier sees after coming back to the section.
bool DrawEdited(const model::XMLPROJECT& project, const std::filesystem::path& work, const char* section,
                const std::string& pkg, const QString& file, int width,
                const std::function<void(entryform::FormState&, testing::FakePrompts&)>& edit)
{
  const model::XMLDIRECTORY dir = FindDirectory(project, section);
  entryform::FormState state;
  // The ids name the section before the edit runs, and the same pair is passed to SaveContentForm
  // afterwards, so the edit and the save concern the same content.
  state.CurrentDirId = section;
  state.CurrentPkgId = pkg;
  state.plan = entryform::BuildFormPlan(project, dir, pkg, work);
  // Has to come after the plan is built and before edit is called: the callbacks address the state
  // by block index and take entries out of state.blocks[0].
  state.Fill(state.plan);
  testing::FakePrompts prompts;
  edit(state, prompts);
  // Both flags are only there to be handed to SaveContentForm; nothing below reads them, since the
  // picture is what shows the outcome.
  bool locked = false;
  bool saved = false;
  entryform::FormSaveContext context;
  // The save works on context.project while the second plan is built from project; both stand for
  // the same model, which is how the edit reaches the picture.
  context.project = project;
  entryform::SaveContentForm(state, section, pkg, context, {locked, state.FjdnrChange, saved});
  // A fresh state and plan, so the picture shows what came back out of the model and not what the
  // edited state still holds in memory.
  entryform::FormState again;
  again.CurrentDirId = section;
  again.CurrentPkgId = pkg;
  again.plan = entryform::BuildFormPlan(project, dir, pkg, work);
  entryformview::ViewOptions options;
  options.imagesDir = testing::BuildDir() / "src/app/corvane/images";
  options.readOnly = false;
  // The editable bodies get the same fake prompts the edit used. Draw leaves prompts and workDir
  // at their defaults, even for its editable pictures. prompts is declared before page, so the
  // pointer outlives the widgets.
  options.prompts = &prompts;
  options.workDir = work;
  options.formWidth = width;
  QWidget page;
  page.setStyleSheet("QWidget#page { background: white; }");
  page.setObjectName("page");
  page.setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(&page);
  for (std::size_t i = 0; i < again.plan.blocks.size(); ++i) {
    auto* group = new QGroupBox(QString::fromStdString(again.plan.blocks[i].caption), &page);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(entryformview::MakeBlockBody(group, again.plan, i, again, options));
    column->addWidget(group);
  }
  column->addStretch(1);
  page.resize(width, page.sizeHint().height());
  page.show();
  QApplication::processEvents();
  const bool ok = page.grab().save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

// The four state pictures of every shape button, side by side.
bool DrawButtonStates(const QString& file)
{
  // The pictures are read from the build tree, so the application's images have to be there before
  // this runs.
  const std::filesystem::path images = testing::BuildDir() / "src/app/corvane/images";
  QWidget page;
  page.setObjectName("page");
  page.setStyleSheet("QWidget#page { background: white; }");
  page.setAttribute(Qt::WA_StyledBackground);
  auto* grid = new QGridLayout(&page);
  const char* states[] = {"_normal", "_disable", "_press", "_select"};
  // Row 0 holds the state names and column 0 the button names, which is why both the headings and
  // the pictures are shifted by one column.
  for (int c = 0; c < 4; ++c)
    grid->addWidget(new QLabel(QString::fromLatin1(states[c]), &page), 0, c + 1);
  int row = 1;
  for (const char* stem : {"detailed_text", "detailed_image", "detailed_upload", "detailed_load", "detailed_delete",
                           "detailed_moveup", "detailed_movedown"}) {
    grid->addWidget(new QLabel(QString::fromLatin1(stem), &page), row, 0);
    for (int c = 0; c < 4; ++c) {
      auto* picture = new QLabel(&page);
      // For the stem detailed_text and c = 2 this loads detailed_text_press.png into row 1, column
      // 3. A file that cannot be loaded gives a null pixmap: its cell stays empty while the page
      // is still saved and counted as written.
      picture->setPixmap(QPixmap(QString::fromStdString((images / (std::string(stem) + states[c] + ".png")).string())));
      grid->addWidget(picture, row, c + 1);
    }
    ++row;
  }
  // No resize is needed here: a window that was never given a size takes its layout's size hint
  // when shown.
  page.show();
  QApplication::processEvents();
  const bool ok = page.grab().save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

} // namespace

// Exit code 2 means wrong usage, 1 that the sample tender or at least one picture failed, and 0
// that each picture was written.
int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  // Checked after QApplication is constructed, because Qt takes its own options, such as
  // -platform, out of argc and argv; only OUTDIR should be left.
  if (argc != 2) {
    std::fprintf(stderr, "usage: entryform_screenshots OUTDIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // Creates missing parent folders too. The result is not looked at: if the folder cannot be made,
  // the saves report FAILED one by one.
  QDir().mkpath(out.path());
  testing::TempDir folder;
  if (!testing::MakeSampleTender(folder.path())) {
    std::fprintf(stderr, "make-sample failed\n");
    return 1;
  }
  const model::XMLPROJECT project = model::LoadPROJECT(folder.path() / "HNZC2026-0158.xml");
  // In the lines that follow, the call stands left of && ok, so a failed picture does not keep the
  // later ones from being drawn. With ok first, && would skip them.
  bool ok = Draw(project, folder.path(), "d07", "pkg01", false, out.filePath("template-form.png"), 1000);
  ok = Draw(project, folder.path(), "d0201", "pkg01", true, out.filePath("quote-form.png"), 1000) && ok;
  ok = Draw(project, folder.path(), "d09", "", true, out.filePath("picture-group.png"), 900) && ok;
  ok = Draw(project, folder.path(), "d10", "", true, out.filePath("attachment-group.png"), 900) && ok;
  ok = Draw(project, folder.path(), "d10", "", false, out.filePath("attachment-group-editable.png"), 900) && ok;
  ok = Draw(project, folder.path(), "d08", "", true, out.filePath("text-group.png"), 900) && ok;
  ok = Draw(project, folder.path(), "d01", "", true, out.filePath("qualification.png"), 900) && ok;
  // The edited pictures come after the plain ones because DrawEdited saves into the shared
  // project. Moved up, the edits of d07 and d10 would show in the plain pictures of those sections
  // as well.
  ok = DrawEdited(project, folder.path(), "d07", "pkg01", out.filePath("template-form-edited.png"), 1000,
                  [](entryform::FormState& state, testing::FakePrompts& prompts) {
                    state.setValue(0, "C01", "9876.50");
                    entryform::AppendText(state, 0, true, prompts);
                    // The appended text is the last entry of the block, so back() reaches it and
                    // gives it recognisable content.
                    state.blocks[0].entries.back().text = "已修改：追加的说明文字";
                  }) && ok;
  ok = DrawEdited(project, folder.path(), "d10", "", out.filePath("attachment-group-edited.png"), 900,
                  [&folder](entryform::FormState& state, testing::FakePrompts& prompts) {
                    const std::filesystem::path chosen = folder.path() / "新增业绩合同.pdf";
                    // The file has to exist before AppendFile is called, which gets its path from
                    // the queue in prompts.files instead of from a file dialog.
                    testing::WriteBytes(chosen, "%PDF-1.4");
                    prompts.files.push_back(chosen.string());
                    entryform::HandlerContext context{prompts, folder.path(), {}, {}};
                    entryform::AppendFile(state, 0, entryform::FileAppend::AddFile, context);
                    // Rows are addressed by id, not by position. Each id is read from entries
                    // right before its call, because the call before has changed the list.
                    entryform::MoveRow(state, 0, state.blocks[0].entries.back().id, true);
                    entryform::DeleteRow(state, 0, state.blocks[0].entries.front().id);
                  }) && ok;
  ok = DrawButtonStates(out.filePath("button-states.png")) && ok;
  return ok ? 0 : 1;
}
