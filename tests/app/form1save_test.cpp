// The save command on the real main window (Qt offscreen): the sample tender opened through the
// window, a package ticked in the model, then act_savefile, a direct save and the close.
#include "app/form1.h"
#include "app/form1open.h"
#include "app/form1save.h"
#include "app/projectsave.h"

#include "core/programdir.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <QApplication>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

// Edits a copy of the sample tender in the model and writes it back through the window. The first
// test runs three routes in one window, the save command, a direct SaveProject call and a close
// answered Yes, and checks the file, its backup, the notices and the flags after each. The second
// makes the save fail during a close by renaming the target directory away, then puts it back and
// closes again. SaveWindow plugs in the open and the save, and the fake prompts must have their
// file or answer queued before the step that asks for it.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using corvane::testing::FakePrompts;
using corvane::testing::ReadBytes;
using corvane::testing::TempDir;

// The main window with the open and the save plugged in as the program plugs them.
struct SaveWindow {
  explicit SaveWindow(const fs::path& tempDir)
  {
    services.prompts = &prompts;
    services.makeTempDir = [tempDir] { return tempDir; };
    services.exeVersion = [] { return std::string("1.0.0.0"); };
    Form1OpenServices openServices;
    openServices.readIdentifiers = [] { return model::PcIdentifiers{}; };
    openServices.clock = [] { return model::LocalDateTime{2026, 12, 19, 8, 0, 0}; };
    auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
    services.openProject = [projectOpen](TForm1& form, const OpenRequest& request) { projectOpen->Run(form, request); };
    services.saveProject = SaveProject;
    form = std::make_unique<TForm1>(services, std::vector<std::string>{"corvane"});
  }

  // The services keep a pointer to prompts, so it is declared before form and outlives it, and a
  // SaveWindow must not be copied or moved.
  FakePrompts prompts;
  Form1Services services;
  std::unique_ptr<TForm1> form;
};

TEST(Form1Save, TheSaveCommandTheDirectSaveAndTheCloseWriteTheProjectFile)
{
  TempDir programDir, temp, sample, projects;
  SetProgramDirForTesting(programDir.path());
  ASSERT_TRUE(testing::MakeSampleTender(sample.path()));
  const fs::path project = projects / "sample.eps";
  // The saves write to this copy, and the sample stays as it was made.
  fs::copy_file(sample / "HNZC2026-0158.eps", project);
  SaveWindow window(temp.path());
  FakePrompts& prompts = window.prompts;
  TForm1& form = *window.form;
  prompts.files.push_back(project.string());
  form.act_openfielExecute();
  ASSERT_TRUE(form.session().ProjectOpened);

  struct Step {
    const char* name;
    std::function<void()> run;
    int notices; // notices shown by the step
  };
  // The save command and the close each tell the user of success once; with SaveSender::None the
  // save is silent. The close must stay last, because it ends the window's use.
  const Step steps[] = {
      {"act_savefile", [&] {
         // The enabled state is brought up to date with FnrChanged first, since triggering a
         // disabled action does nothing.
         form.refreshActions();
         ASSERT_TRUE(form.act_savefile->isEnabled());
         form.act_savefile->trigger();
       }, 1},
      {"a direct save", [&] { form.services().saveProject(form, SaveSender::None); }, 0},
      {"the close, answered Yes", [&] {
         prompts.answers.push_back(PromptAnswer::Yes);
         form.close();
       }, 1},
  };
  int round = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::string before = ReadBytes(project);
    // Rounds 0, 1, 2 take packages 0, 1, 0 and flip their tick: from 0,0 to 1,0, then 1,1, then
    // 0,1. The model thus differs from the last written file in each round.
    model::XMLPACKAGE pkg = form.session().CurProject.PACKAGES().Items(round++ % 2);
    pkg.setSFXY(pkg.SFXY() ? 0 : 1);
    // The edit goes straight into the model, past the window's own tick handling, so the flag is
    // raised by hand.
    form.FnrChanged = true;
    prompts.events.clear();

    step.run();

    EXPECT_FALSE(ReadBytes(project) == before);
    // The backup holds the state just saved, not the one before it. Comparing inside EXPECT_TRUE
    // keeps a failure from printing two whole archives.
    EXPECT_TRUE(ReadBytes(BackupFileFor(project)) == ReadBytes(project));
    EXPECT_FALSE(fs::exists(TempBackupFileName(project)));
    ASSERT_EQ(static_cast<int>(prompts.of("notice").size()), step.notices);
    if (step.notices) {
      EXPECT_EQ(prompts.of("notice").at(0).text, "保存成功!");
    }
    EXPECT_FALSE(form.FnrChanged);
    EXPECT_FALSE(form.FisLocked());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone";
  }
  SetProgramDirForTesting({});
}

TEST(Form1Save, ASaveThatFailsAtCloseKeepsTheWindowAndTheNextCloseAsksAgain)
{
  TempDir programDir, temp, sample, holder;
  SetProgramDirForTesting(programDir.path());
  ASSERT_TRUE(testing::MakeSampleTender(sample.path()));
  const fs::path projects = holder / "stick";
  fs::create_directory(projects);
  const fs::path project = projects / "sample.eps";
  fs::copy_file(sample / "HNZC2026-0158.eps", project);
  SaveWindow window(temp.path());
  FakePrompts& prompts = window.prompts;
  TForm1& form = *window.form;
  // Shown, so that isVisible() can later tell a refused close from a completed one.
  form.show();
  prompts.files.push_back(project.string());
  form.act_openfielExecute();
  ASSERT_TRUE(form.session().ProjectOpened);
  model::XMLPACKAGE pkg = form.session().CurProject.PACKAGES().Items(0);
  pkg.setSFXY(pkg.SFXY() ? 0 : 1);
  form.FnrChanged = true;
  const std::string before = ReadBytes(project);

  // The stick is pulled: the save that the close asks for cannot write.
  const fs::path away = holder / "pulled";
  fs::rename(projects, away);
  prompts.events.clear();
  prompts.answers.push_back(PromptAnswer::Yes);
  // QWidget::close returns false when the close event was refused, which is what a failed save
  // must lead to.
  EXPECT_FALSE(form.close());
  // Gives a close left for the event loop the chance to happen before visibility is checked.
  QApplication::processEvents();
  EXPECT_TRUE(form.isVisible()) << "the window closed over a failed save";
  // The flag has to survive the failure, or the next close would not ask and the edit would be
  // lost.
  EXPECT_TRUE(form.FnrChanged);
  EXPECT_FALSE(form.FisLocked());
  ASSERT_EQ(prompts.of("ask").size(), 1u);
  EXPECT_FALSE(prompts.of("message").empty()) << "the failure is told";

  // Put back, the next close asks again and the save goes through.
  fs::rename(away, projects);
  prompts.answers.push_back(PromptAnswer::Yes);
  EXPECT_TRUE(form.close());
  // The events were not cleared in between, so this counts the question of both closes.
  EXPECT_EQ(prompts.of("ask").size(), 2u);
  EXPECT_FALSE(form.FnrChanged);
  EXPECT_FALSE(ReadBytes(project) == before) << "the edit reached the project file";
  SetProgramDirForTesting({});
}

} // namespace
} // namespace corvane
