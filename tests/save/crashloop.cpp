// Opens the project file given (its work folder under the temporary folder given) and saves it over and over, each
// time with another package choice, until it is killed. Prints "ready" once the project is
// open and "saved" after every save. With a third argument "once" it saves one time and ends.
// Exit status 1 when a save did not succeed.

#include "savefixture.h"

#include <cstdio>

int main(int argc, char** argv)
{
  using namespace corvane;
  using namespace corvane::testing;
  if (argc < 3)
    return 2;
  ProjectSession session;
  FakePrompts prompts;
  if (!OpenProject(argv[1], argv[2], session, prompts))
    return 3;
  FakeSaveWindow window;
  ProjectSaver saver(session, window, prompts);
  const bool once = argc > 3 && std::string(argv[3]) == "once";
  std::printf("ready\n");
  std::fflush(stdout);
  for (unsigned i = 0;; ++i) {
    SelectPackages(session.CurProject, {i % 2 ? "pkg01" : "pkg02"});
    if (saver.act_savefileExecute(SaveSender::None) != SaveOutcome::Saved)
      return 1;
    std::printf("saved\n");
    std::fflush(stdout);
    prompts.events.clear();
    window.calls.clear();
    if (once)
      return 0;
  }
}
