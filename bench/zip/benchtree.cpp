/*
 * Measures work in forked child processes and generates the files that the benchmarks pack.
 * Program goes through InChild, handing it work that replaces the child with another program, so
 * our code and outside tools are timed in the same way. The tree functions run in the calling
 * process, outside any measured time.
 */
#include "benchtree.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>

namespace corvane::bench {

namespace fs = std::filesystem;

Measure InChild(const std::function<int()>& work)
{
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  // _exit skips exit handlers and does not flush stdio buffers copied from the parent, whose text
  // would otherwise appear twice.
  if (pid == 0)
    _exit(work());
  int status = 0;
  struct rusage ru {};
  // wait4 reports the usage of this child, not a maximum over earlier ones; Linux gives ru_maxrss
  // in KiB.
  wait4(pid, &status, 0, &ru);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

Measure Program(std::vector<std::string> argv, const fs::path& cwd)
{
  return InChild([&] {
    // Runs in the child, so the parent's folder stays unchanged.
    if (chdir(cwd.c_str()) != 0)
      return 126;
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    return 127;
  });
}

std::vector<std::string> MakeTree(const fs::path& root, Shape shape)
{
  const int kFiles = shape.files;
  const size_t kFileSize = shape.fileSize;
  static const char* words[] = {"投标", "文件", "<ITEM ID=\"", "\">", "price ", "1234.50 ", "\n",
                                "资质证明", "</ITEM>", "supplier ", "quantity ", "合同", "2024-01-02 "};
  // The fixed seed makes the bytes repeatable.
  std::mt19937_64 rng(42);
  std::vector<std::string> names;
  std::string data;
  for (int i = 0; i < kFiles; ++i) {
    bool text = i % 2 == 0;
    static const char* packedExt[] = {".pdf", ".jpg", ".png", ".docx"};
    // File 3 becomes dir3/sub3/文件3.jpg, since 3 / 2 % 4 is 1.
    std::string name = "dir" + std::to_string(i % 10) + "/sub" + std::to_string(i % 7) + "/文件" + std::to_string(i) +
                       (text ? ".xml" : packedExt[(i / 2) % 4]);
    data.clear();
    if (text) {
      while (data.size() < kFileSize)
        data += words[rng() % (sizeof words / sizeof *words)];
    } else {
      data.resize(kFileSize);
      for (size_t k = 0; k + 8 <= data.size(); k += 8) {
        uint64_t v = rng();
        std::memcpy(&data[k], &v, 8);
      }
    }
    // Cuts text that overshot by part of a word.
    data.resize(kFileSize);
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    names.push_back(name);
  }
  return names;
}

uintmax_t TreeBytes(const fs::path& root)
{
  uintmax_t total = 0;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      total += e.file_size();
  return total;
}

} // namespace corvane::bench
