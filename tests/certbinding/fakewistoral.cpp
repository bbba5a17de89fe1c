// A stand-in for Wistoral in the binding's tests: it does what the folder named by
// FAKE_WISTORAL_DIR says and records how it was called there.
//
//   reply       copied byte for byte to the output file (argument 2); without it no output
//               is written, as Wistoral writes none when the signing kit failed
//   args        written: the number of arguments, then each argument, one a line
//   showmode    written: CORVANE_SHOW_MODE as the fake received it ("unset" when missing)
//   input       written: a copy of the input file (argument 1)
//   inputmode   written: the input file's permission bits, in octal
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Read(const std::string& file, bool& found)
{
  std::string bytes;
  std::FILE* in = std::fopen(file.c_str(), "rb");
  found = in != nullptr;
  if (in == nullptr)
    return bytes;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    bytes.append(buffer, n);
  std::fclose(in);
  return bytes;
}

void Write(const std::string& file, const std::string& bytes)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

} // namespace

int main(int argc, char** argv)
{
  const char* dir = std::getenv("FAKE_WISTORAL_DIR");
  if (dir == nullptr)
    return 3;
  const std::string folder = std::string(dir) + "/";
  std::ostringstream args;
  args << (argc - 1) << "\n";
  for (int i = 1; i < argc; ++i)
    args << argv[i] << "\n";
  Write(folder + "args", args.str());
  const char* mode = std::getenv("CORVANE_SHOW_MODE");
  Write(folder + "showmode", mode != nullptr ? mode : "unset");
  if (argc > 1) {
    bool found = false;
    Write(folder + "input", Read(argv[1], found));
    struct stat st {};
    if (::stat(argv[1], &st) == 0) {
      char octal[16];
      std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(st.st_mode & 07777));
      Write(folder + "inputmode", octal);
    }
  }
  bool haveReply = false;
  const std::string reply = Read(folder + "reply", haveReply);
  if (haveReply && argc > 2)
    Write(argv[2], reply);
  return 0;
}
