// Draws the sample tender's grid, quote and HTML-page sections into PNG files, for looking at
// them:
//   QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/web/table_screenshots OUTDIR
// Not a test: it checks nothing, it only shows.

#include "app/entryformview/entryformview.h"
#include "platform/web/webengine.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

using namespace corvane;

namespace {

// Waits while a nested event loop keeps delivering events, so painting and timers go on; a plain
// sleep would stop them.
void Pump(int ms)
{
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Builds the form plan of one section, stacks a titled box per block and saves a picture of the
// whole. If no directory has the wanted ID, dir stays default-constructed and the plan is built
// from that.
bool Draw(const model::XMLPROJECT& project, const std::filesystem::path& work, const char* section,
          bool readOnly, const QString& file)
{
  model::XMLDIRECTORY dir;
  for (model::XMLDIRECTORY d : project.DIRECTORIES())
    if (d.ID() == section)
      dir = d;
  testing::FakePrompts prompts;
  entryform::FormState state;
  state.plan = entryform::BuildFormPlan(project, dir, "pkg01", work);
  entryformview::ViewOptions options;
  options.imagesDir = testing::BuildDir() / "src/app/corvane/images";
  options.readOnly = readOnly;
  options.formWidth = 1000;
  options.prompts = &prompts;
  // Declared after prompts, state and options, so the page and its child widgets are destroyed
  // before the objects they were built with.
  QWidget page;
  page.setObjectName("page");
  page.setStyleSheet("QWidget#page { background: white; }");
  page.setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(&page);
  for (std::size_t i = 0; i < state.plan.blocks.size(); ++i) {
    auto* group = new QGroupBox(QString::fromStdString(state.plan.blocks[i].caption), &page);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(entryformview::MakeBlockBody(group, state.plan, i, state, options));
    column->addWidget(group);
  }
  column->addStretch(1);
  // The height is at least 300 pixels: a hint of 180 gives 300, a hint of 900 stays 900.
  page.resize(1000, std::max(300, page.sizeHint().height()));
  page.show();
  // The grab holds only what can be drawn at that moment, so content that arrives through the
  // event loop gets 1.5 seconds first.
  Pump(1500);
  const bool ok = page.grab().save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  for (const auto& e : prompts.events)
    std::printf("  %s: %s\n", e.kind.c_str(), e.text.c_str());
  return ok;
}

} // namespace

int main(int argc, char** argv)
{
  // The scheme and the shared OpenGL contexts must be set up before the application object exists;
  // Qt WebEngine does not take them later.
  web::RegisterPageScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: table_screenshots OUTDIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());
  testing::TempDir folder;
  if (!testing::MakeSampleTender(folder.path())) {
    std::fprintf(stderr, "make-sample failed\n");
    return 1;
  }
  const model::XMLPROJECT project = model::LoadPROJECT(folder.path() / "HNZC2026-0158.xml");
  bool ok = Draw(project, folder.path(), "d13", false, out.filePath("price-grid.png"));
  // Draw stands left of the && so that it runs even after an earlier picture failed, while one
  // failure still makes the exit code 1.
  ok = Draw(project, folder.path(), "d14", true, out.filePath("spares-grid.png")) && ok;
  ok = Draw(project, folder.path(), "d15", false, out.filePath("quote-grid.png")) && ok;
  ok = Draw(project, folder.path(), "d16", false, out.filePath("html-page.png")) && ok;
  return ok ? 0 : 1;
}
