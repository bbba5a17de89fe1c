#pragma once
// The encryption server's pipeline in the form of the variants that take their keys from
// Corvane, as far as the bid-file crypto carries it: the bid file cut into encrypted parts
// with the file's and the parts' MD5s, the manifest with the parts (SIGN their MD5), the
// shares of the bid key and the numbers, and the digest, both encrypted with the manifest key.
// Parts first, the manifest next, the digest last.

#include "bidcrypto/bidencdec.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {

struct PipelineRun {
  int parts = 0;             // CutAndEncryptFile's result
  std::string keyText;       // the bid key
  std::string md5;           // the bid file's MD5
  std::vector<std::string> partNames;
};

// Runs the pipeline over `bidFile` into `folder` ("bidinfo.enc", "BinMDigest.xml.enc", the
// parts), calling `partsDone` (when given) once the parts are written. Throws on a failure
// after the cut; parts <= 0 when the cut failed.
PipelineRun RunKeyedPipeline(const std::filesystem::path& bidFile, const std::filesystem::path& folder,
                             std::int64_t partSize, const bidcrypto::Key& manifestKey,
                             const std::function<void()>& partsDone = nullptr);

} // namespace corvane::testing
