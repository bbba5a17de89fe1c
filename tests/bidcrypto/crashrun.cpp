// Runs the keyed pipeline once: crashrun <bid file> <folder> <part size>. Prints "ready" before
// it starts, "parts" when the parts are written and "done" when the digest is.

#include "keyedpipeline.h"

#include "bidcrypto/manifestfile.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
  if (argc != 4)
    return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  const auto run = corvane::testing::RunKeyedPipeline(argv[1], argv[2], std::stoll(argv[3]),
                                                       corvane::bidcrypto::ManifestKey(), [] {
                                                         std::printf("parts\n");
                                                         std::fflush(stdout);
                                                       });
  if (run.parts <= 0)
    return 1;
  std::printf("done\n");
  return 0;
}
