#pragma once
// For widget tests: one QApplication per test program, made before the first test and ended
// after the last (tests run on the offscreen platform), and a way to act on a modal window
// once it is up, since exec() does not return until someone closes it.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace corvane::testing {

class QtWidgetsEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    static int argc = 1;
    static char name[] = "corvane-tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

private:
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtWidgetsEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Runs `act` on the active modal widget as soon as one is up (polling the event loop), so
// that a following exec() can be answered. Gives up after about five seconds, closing
// whatever modal widget is up so the test fails instead of hanging.
inline void WhenModal(std::function<void(QWidget*)> act, int triesLeft = 500)
{
  QTimer::singleShot(10, [act = std::move(act), triesLeft]() mutable {
    if (QWidget* w = QApplication::activeModalWidget()) {
      act(w);
      return;
    }
    if (triesLeft > 0) {
      WhenModal(std::move(act), triesLeft - 1);
      return;
    }
    ADD_FAILURE() << "no modal window came up";
  });
}

} // namespace corvane::testing
