/*
 * Checks that prompt calls made on a worker thread are carried out on the UI thread, by a port
 * wrapped around a scripted target. Calls from the worker reach the target through the UI thread's
 * event loop, which Rig keeps turning while the work runs. A message returns to the worker without
 * waiting to be shown, whereas ask() has to bring an answer back.
 */
#include "platform/ui/uithreadprompts.h"

#include "platform/office/officeconvert.h"
#include "support/fakeprompts.h"
#include "support/qtwidgetsapp.h"
#include "support/testdirs.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace corvane {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;

// The scripted port, noting the thread each call ran on.
class ThreadNotingPrompts : public FakePrompts {
public:
  void message(const std::string& text, const std::string& caption, PromptIcon icon) override
  {
    threads.push_back(std::this_thread::get_id());
    FakePrompts::message(text, caption, icon);
  }
  bool ask(const std::string& text, const std::string& caption) override
  {
    threads.push_back(std::this_thread::get_id());
    return FakePrompts::ask(text, caption);
  }
  void waitBox(const std::string& text) override
  {
    threads.push_back(std::this_thread::get_id());
    FakePrompts::waitBox(text);
  }
  // One entry for each message, ask or waitBox, in call order, so it lines up with events. There
  // is no lock: the tests read it after joining the worker.
  std::vector<std::thread::id> threads;
};

struct Rig {
  Rig()
  {
    auto t = std::make_unique<ThreadNotingPrompts>();
    // Taken before the move, which leaves t null. The port owns the target from then on, so this
    // pointer is valid only while port is.
    target = t.get();
    port = std::make_unique<UiThreadPrompts>(std::move(t));
  }
  // Runs `work` on a worker thread while this (the UI) thread keeps its event loop going.
  void onWorker(const std::function<void()>& work)
  {
    std::atomic<bool> done{false};
    // work must not throw: an exception leaving a thread's function ends the process.
    std::thread worker([&] {
      work();
      done = true;
    });
    // Joining straight away would deadlock, since ask() holds the worker until this thread
    // processes its call.
    while (!done)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
  }
  ThreadNotingPrompts* target = nullptr;
  std::unique_ptr<UiThreadPrompts> port;
};

TEST(UiThreadPrompts, WorkersCallsAreCarriedOutOnTheUiThread)
{
  Rig rig;
  const auto ui = std::this_thread::get_id();
  // The script says No while answer starts as true, so false can only have come from the target.
  rig.target->answers = {PromptAnswer::No};
  bool answer = true;
  rig.onWorker([&] {
    rig.port->message("导出错误", "提示", PromptIcon::Error);
    rig.port->waitBox("请稍候");
    rig.port->pumpEvents(); // nothing to pump from a worker
    answer = rig.port->ask("是否继续？", "提示");
  });
  QCoreApplication::processEvents();
  EXPECT_FALSE(answer);
  ASSERT_EQ(rig.target->events.size(), 3u);
  EXPECT_EQ(rig.target->events[0].kind, "message");
  EXPECT_EQ(rig.target->events[0].text, "导出错误");
  EXPECT_EQ(rig.target->events[0].caption, "提示");
  EXPECT_EQ(rig.target->events[0].icon, PromptIcon::Error);
  EXPECT_EQ(rig.target->events[1].kind, "waitBox");
  EXPECT_EQ(rig.target->events[2].kind, "ask");
  EXPECT_EQ(rig.target->threads, (std::vector<std::thread::id>{ui, ui, ui}));
  EXPECT_EQ(rig.target->pumps, 0);

  // On the UI thread every call goes straight through.
  rig.port->message("直接", "", PromptIcon::None);
  rig.port->pumpEvents();
  // No events were processed since the call, so the fourth event shows it ran directly and was not
  // queued.
  EXPECT_EQ(rig.target->events.size(), 4u);
  EXPECT_EQ(rig.target->pumps, 1);
}

TEST(UiThreadPrompts, AMessageStillQueuedWhenThePortGoesIsDropped)
{
  Rig rig;
  std::thread worker([&] { rig.port->message("迟到的消息", "", PromptIcon::None); });
  worker.join();
  EXPECT_TRUE(rig.target->events.empty()); // not shown before the event loop gets to it
  // Destroys the target along with the port; rig.target dangles from here and must not be read.
  rig.port.reset();
  QCoreApplication::processEvents(); // must not reach the target that went with the port
}

TEST(UiThreadPrompts, TheOfficeSelfTestOnItsWorkerShowsItsExportErrorBoxOnTheUiThread)
{
  // An office program that starts and gives its version but converts nothing.
  TempDir dir;
  const auto soffice = dir / "soffice";
  // The script exits with 0 whatever it is asked, so a conversion looks successful by its exit
  // code but leaves no PDF.
  WriteBytes(soffice, "#!/bin/sh\n[ \"$1\" = --version ] && echo 'LibreOffice 7.4.7.2 40(Build:2)'\nexit 0\n");
  std::filesystem::permissions(soffice, std::filesystem::perms::owner_all);
  // The self-test's temporary names go under the test's folder.
  const char* savedTmpdir = std::getenv("TMPDIR");
  // Copied because setenv may invalidate getenv's result; savedTmpdir is later only tested for
  // null, to tell an unset TMPDIR from an empty one.
  const std::string oldTmpdir = savedTmpdir ? savedTmpdir : "";
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  std::filesystem::create_directories(dir / "tmp");
  office::ChildProcessRunner runner;
  office::LibreOfficeSettings settings;
  settings.soffice = soffice;
  settings.workDir = dir.path();
  office::LibreOffice engine(settings, runner);

  Rig rig;
  std::string message;
  int result = -1;
  rig.onWorker([&] {
    office::OfficeContext ctx{engine, rig.port.get(), [](std::string_view) {}};
    result = office::TestOfficeVba(ctx, message, dir / "missing-test-document.doc");
  });
  // The worker may finish while its message is still queued; this delivers it before the checks.
  QCoreApplication::processEvents();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(message, office::kPdfErrorMessage);
  EXPECT_EQ(rig.target->shownTexts(), std::vector<std::string>{std::string(office::kCannotExportMessage)});
  EXPECT_EQ(rig.target->threads, std::vector<std::thread::id>{std::this_thread::get_id()});
  if (savedTmpdir)
    setenv("TMPDIR", oldTmpdir.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

} // namespace
} // namespace corvane
