#pragma once
// What the benchmarks share: the generated tree (half text, half already compressed random
// bytes, in nested folders with CJK names) and the measuring of one run in a child process,
// so that its time and peak memory are its own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane::bench {

struct Shape {
  int files;
  size_t fileSize;
};

struct Measure {
  double seconds = 0;
  double peakMb = 0;
  bool ok = false;
};

// Runs `work` in a child process; its exit code 0 means success.
Measure InChild(const std::function<int()>& work);
// Runs a program (found on PATH) in `cwd` in a child process.
Measure Program(std::vector<std::string> argv, const std::filesystem::path& cwd);
// Writes the tree under `root` (the same bytes every run) and returns the file names, relative,
// with "/" separators.
std::vector<std::string> MakeTree(const std::filesystem::path& root, Shape shape);
// The bytes of the regular files under `root`.
uintmax_t TreeBytes(const std::filesystem::path& root);

} // namespace corvane::bench
