// Measures EncFile through the registry with a warm cache: each round runs md5sum and one
// EncFile (variant 10, JMLX "7", SFQM "1"), each in a child process (its time and peak memory
// its own); the medians over the rounds are compared.

#include "benchtree.h"

#include "lumerinclient/seltaneclient.h"

#include "../../tests/lumerin/dialogs.h"
#include "support/fakeprompts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using corvane::bench::InChild;
using corvane::bench::Measure;
using corvane::bench::Program;

namespace {

// The same number of bytes for both programs, so the ratio of the medians needs no scaling.
constexpr std::uintmax_t kSize = 512u << 20;

// Takes the vector by value, so sorting leaves the caller's runs in round order. With an even
// number of runs the upper of the two middle values is returned: the third smallest of 4.
double Median(std::vector<Measure> runs) {
  std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
  return runs.empty() ? 0 : runs[runs.size() / 2].seconds;
}
double Peak(const std::vector<Measure>& runs) {
  double p = 0;
  for (const Measure& m : runs) p = std::max(p, m.peakMb);
  return p;
}

void MakeSource(const fs::path& file) {
  // An existing file of the full size is kept, and its content is not looked at. A shorter one,
  // such as an interrupted run leaves, is written again from the start.
  if (fs::exists(file) && fs::file_size(file) == kSize) return;
  std::ofstream out(file, std::ios::binary);
  std::mt19937_64 rng(26);
  std::vector<std::uint64_t> block(1 << 13); // 64 KiB slices
  for (std::uintmax_t written = 0; written < kSize; written += block.size() * 8) {
    // The fixed seed makes the file the same on each fresh build of it.
    for (auto& w : block) w = rng();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

void Warm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  // The second condition accepts the last, shorter read, which fails the stream although it
  // delivered data.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

// The certificate in a PEM file as one Base64 text.
std::string PemBase64(const fs::path& file) {
  std::ifstream in(file);
  std::string line, out;
  // The BEGIN and END lines start with five dashes and are skipped; getline drops the line breaks.
  // Two certificates in one file would run together, so the file must hold one.
  while (std::getline(in, line))
    if (line.rfind("-----", 0) != 0) out += line;
  return out;
}

} // namespace

int main(int argc, char** argv) {
  // The path goes into the settings file and to child processes, which may run in another folder,
  // so it is made absolute.
  const fs::path base = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "lumerinbench");
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::create_directories(base);
  const fs::path source = base / "bid.zip", T = base / "T", encfname = base / "bid.enc";
  MakeSource(source);
  // The token store and its CA are made anew on each run, while the large source file is kept.
  fs::remove_all(base / "store");
  fs::remove_all(base / "ca");
  fs::create_directories(T);
  std::ofstream(T / "Brindlefbxx.xml") << "<FBXX/>";
  std::ofstream(base / "corvane.ini") << "[catoken]\r\nstore=" << (base / "store").string() << "\r\n";
  // Both variables are set before the first command starts, so the token maker, the registration
  // and the measured children inherit them.
  setenv("CORVANE_CONFIG", (base / "corvane.ini").c_str(), 1);
  setenv("CORVANE_COM_REGISTRY", (base / "registry").c_str(), 1);
  // The serial, the ID and the PIN given here are the ones the login below uses: BJR and JJ0099
  // make the container name BJR/JJ0099.
  const std::string make = std::string(CATOKEN_MAKE) + " --store " + (base / "store").string() +
                           " --serial BJR --pin 12345678 --make rsa --subject 'CN=北京某公司,O=北京某公司,C=CN'"
                           " --id JJ0099 --ca-out " + (base / "ca").string() + " >/dev/null";
  // The library is registered only if the token was made, since the second command is not reached
  // otherwise.
  if (std::system(make.c_str()) != 0 ||
      std::system((std::string(COMREG_PROGRAM) + " " + LUMERIN_LIBRARY + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "lumerinbench: the token or the registration could not be made\n");
    return 1;
  }
  const std::string otherCert = PemBase64(base / "ca" / "ca.pem");
  Warm(source);

  std::vector<Measure> md5sum, encfile;
  for (int round = 0; round < rounds; ++round) {
    md5sum.push_back(Program({"sh", "-c", "exec md5sum \"$0\" >/dev/null", source.string()}, base));
    // The client is created, initialised and logged in inside the child, so the measured time
    // covers this setup as well as EncFile.
    encfile.push_back(InChild([&] {
      corvane::testing::FakePrompts prompts;
      corvane::testing::ScriptedDialog dialog;
      corvane::lumerin::SeltaneClient client(prompts, dialog);
      // Each failing step returns its own nonzero code, so a setup that did not work is not
      // counted as a good run.
      if (client.Init(2) != 1) return 2;
      client.setJMLX("7");
      client.setDLJG_CERT(otherCert);
      client.setSERVER_CERT(otherCert);
      client.setSFQM("1");
      client.setKHDVERSION("1.0.0.0");
      client.setContainerName("BJR/JJ0099");
      if (!client.BJCALogin("BJR/JJ0099", "12345678")) return 3;
      client.setProjectTempPath(T.string());
      client.setGYSBH("GYS0001");
      client.setXMBH("HNZC2026-0158");
      client.EncFile(source.string(), encfname.string(), "", 10);
      // The code is read before UnInit, while the client is still initialised, and becomes the
      // child's result.
      const int code = client.ErrCode();
      client.UnInit(2);
      return code;
    }));
    std::printf("round %d: md5sum %.3f s, EncFile %.3f s (%s)\n", round + 1, md5sum.back().seconds,
                encfile.back().seconds, encfile.back().ok ? "ok" : "FAILED");
  }
  std::printf("\n512 MiB, warm cache, medians of %d interleaved rounds\n", rounds);
  std::printf("md5sum                        %7.3f s  peak %6.1f MiB\n", Median(md5sum), Peak(md5sum));
  std::printf("EncFile 10, JMLX 7, SFQM 1    %7.3f s  peak %6.1f MiB\n", Median(encfile), Peak(encfile));
  std::printf("\nEncFile / md5sum  %.2f  (goal <= 1.0; peak goal <= 64 MiB)\n", Median(encfile) / Median(md5sum));
  // The encrypted file is removed; the source stays for the next run.
  fs::remove(encfname);
  // Success depends on the EncFile runs alone; the goals in the line above are printed, not
  // enforced.
  return std::all_of(encfile.begin(), encfile.end(), [](const Measure& m) { return m.ok; }) ? 0 : 1;
}
