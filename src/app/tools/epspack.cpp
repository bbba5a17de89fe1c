// epspack ARCHIVE FOLDER NAME...   (or "-" in place of the names: one name a line on stdin)
//
// Packs the named files of FOLDER, in the given order, into the new archive ARCHIVE (replaced
// when it exists), each entry encrypted with the traditional method under the archive password
// of the settings file (CORVANE_CONFIG or corvane.ini beside the program; its default
// otherwise), names in CP936, and reads the archive back before it is kept. Exit status 0 when
// every file was packed and read back, 1 otherwise (the reason on stderr), 2 for a wrong call.

#include "core/settings.h"
#include "platform/zip/ziparchive.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv)
{
  using namespace corvane;
  if (argc < 4) {
    std::fprintf(stderr, "usage: epspack ARCHIVE FOLDER NAME... (or - to read the names from stdin)\n");
    return 2;
  }
  const std::filesystem::path archive = argv[1];
  std::vector<std::string> names;
  if (argc == 4 && std::string(argv[3]) == "-") {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (!line.empty())
        names.push_back(line);
    }
  } else {
    for (int i = 3; i < argc; ++i)
      names.emplace_back(argv[i]);
  }

  const std::filesystem::path partial = archive.string() + ".part";
  std::error_code ec;
  std::filesystem::remove(partial, ec);
  ZipArchive zip;
  zip.password = ArchivePassword();
  zip.baseDir = argv[2];
  ZipResult result = zip.addFiles(partial, names);
  if (result.ok())
    result = VerifyZipArchive(partial, zip.password, names);
  if (!result.ok()) {
    std::fprintf(stderr, "epspack: %s: error %d: %s\n", result.entry.empty() ? archive.c_str() : result.entry.c_str(),
                 static_cast<int>(result.error), result.message.c_str());
    std::filesystem::remove(partial, ec);
    return 1;
  }
  std::filesystem::rename(partial, archive, ec);
  if (ec) {
    std::fprintf(stderr, "epspack: %s: %s\n", archive.c_str(), ec.message().c_str());
    std::filesystem::remove(partial, ec);
    return 1;
  }
  return 0;
}
