#pragma once
// The output file of an operation: written under a temporary name beside it and renamed when
// whole; whatever does not commit leaves no file at the output name.

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::pdflib {

class OutputFile {
public:
  // Removes an older file at the output name (never a folder) so that a failure leaves none.
  explicit OutputFile(std::filesystem::path output);
  // Removes the temporary file when the output was not committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where the operation writes.
  const std::filesystem::path& temporary() const { return temporary_; }
  // Renames the temporary file to the output name; false (logged) when it cannot.
  bool commit();

private:
  std::filesystem::path output_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

// True when `output` names one of `inputs` (the same path after resolving, or the same file).
bool NamesAnInput(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);

} // namespace corvane::pdflib
