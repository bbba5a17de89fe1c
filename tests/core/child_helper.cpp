// A small program the process tests start, so they can see what a child received and how
// it ended. Usage:
//   child_helper dump FILE ARGS...   writes CORVANE_SHOW_MODE (or "unset"), then each of ARGS,
//                                    each followed by a NUL byte, into FILE (made whole)
//   child_helper exit CODE           exits with CODE
//   child_helper sleep MS            sleeps MS milliseconds
//   child_helper ready FILE MS       creates FILE, then sleeps MS milliseconds
//   child_helper group FILE          starts a grandchild that sleeps, writes its pid to FILE,
//                                    then sleeps (for ending a whole process group)
//   child_helper stubborn FILE       ignores SIGTERM, creates FILE, then sleeps
//   child_helper where FILE          writes its current folder, a line feed and all it reads
//                                    from its standard input into FILE
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
void SleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
void Touch(const char* file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
} // namespace

int main(int argc, char** argv)
{
  if (argc < 3)
    return 100;
  const std::string mode = argv[1];
  if (mode == "dump") {
    // Written under another name and renamed, so a reader never sees half of it.
    const std::string part = std::string(argv[2]) + ".part";
    {
      std::ofstream out(part, std::ios::binary);
      const char* show = std::getenv("CORVANE_SHOW_MODE");
      out << (show ? show : "unset") << '\0';
      for (int i = 3; i < argc; ++i)
        out << argv[i] << '\0';
    }
    return std::rename(part.c_str(), argv[2]) == 0 ? 0 : 102;
  }
  if (mode == "where") {
    char cwd[4096];
    std::string text = getcwd(cwd, sizeof cwd) ? cwd : "?";
    text += '\n';
    char buf[4096];
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0)
      text.append(buf, static_cast<std::size_t>(n));
    Touch(argv[2], text);
    return 0;
  }
  if (mode == "exit")
    return std::atoi(argv[2]);
  if (mode == "sleep") {
    SleepMs(std::atol(argv[2]));
    return 0;
  }
  if (mode == "ready" && argc >= 4) {
    Touch(argv[2], "");
    SleepMs(std::atol(argv[3]));
    return 0;
  }
  if (mode == "group") {
    pid_t child = fork();
    if (child == 0) {
      SleepMs(60000);
      _exit(0);
    }
    Touch(argv[2], std::to_string(child));
    SleepMs(60000);
    return 0;
  }
  if (mode == "stubborn") {
    std::signal(SIGTERM, SIG_IGN);
    Touch(argv[2], "");
    SleepMs(60000);
    return 0;
  }
  return 101;
}
