// Measures the bid-file crypto on a 512 MiB random file with a warm cache: each round runs
// md5sum, the keyed pipeline, the decryption and joining of its parts, and openssl's
// encryption and decryption of the same file, each in a child process (its time and peak
// memory its own); the medians over the rounds are compared.

#include "benchtree.h"
#include "keyedpipeline.h"

#include "bidcrypto/bidencdec.h"
#include "bidcrypto/manifestfile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using corvane::bench::InChild;
using corvane::bench::Measure;
using corvane::bench::Program;

namespace {

// The size is 536,870,912 bytes, which still fits the 32-bit unsigned arithmetic used here. It
// decides the expected number of parts, so the two uses of 26 in main have to follow a change of
// it.
constexpr std::uintmax_t kSize = 512u << 20;
const char* const kKeyText = "8F3A1C5E7B9D2F4A6C8E0B1D3F5A7C9E";

struct Series {
  const char* what;
  std::vector<Measure> runs;
  // Sorts a copy of the times, so the runs keep their round order. The element at index size / 2
  // is taken: the third smallest of 5 runs, and the upper of the two middle values when the number
  // is even.
  double medianSeconds() const
  {
    std::vector<double> s;
    for (const Measure& m : runs)
      s.push_back(m.seconds);
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
  }
  double peakMb() const
  {
    double p = 0;
    for (const Measure& m : runs)
      p = std::max(p, m.peakMb);
    return p;
  }
  bool ok() const
  {
    return std::all_of(runs.begin(), runs.end(), [](const Measure& m) { return m.ok; });
  }
};

void MakeSource(const fs::path& file)
{
  // A source of the right size is reused by later runs. The size is the whole test, so after a
  // change of the seed or the generator an old file has to be deleted by hand.
  if (fs::exists(file) && fs::file_size(file) == kSize)
    return;
  std::ofstream out(file, std::ios::binary);
  std::mt19937_64 rng(26);
  // The block holds 131,072 words of 8 bytes, 1 MiB, so the file takes 512 writes. kSize has to
  // stay a multiple of the block, or the file would overshoot and fail the size test on each run.
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uintmax_t written = 0; written < kSize; written += block.size() * 8) {
    for (auto& w : block)
      w = rng();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

void Warm(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  // The last short read sets the stream's fail state but still delivers bytes, which gcount
  // catches. The read after it delivers none and ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

} // namespace

int main(int argc, char** argv)
{
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bidcryptobench";
  // Text that is not a number gives 0 from atoi and so one round, not the default five.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::create_directories(base);
  const fs::path source = base / "bid.unc";
  MakeSource(source);
  Warm(source);
  const corvane::bidcrypto::Key manifestKey = corvane::bidcrypto::HexToKey(corvane::bidcrypto::kDefaultManifestKey);

  Series md5sum{"md5sum", {}}, pipeline{"pipeline (parts, MD5s, manifest, digest)", {}},
      join{"decrypt and join with MD5", {}}, enc{"openssl enc -aes-128-ecb", {}}, dec{"openssl enc -d -aes-128-ecb", {}};
  for (int round = 0; round < rounds; ++round) {
    const fs::path out = base / "parts";
    // Each round starts without the previous round's output, so each one creates its files anew.
    fs::remove_all(out);
    fs::create_directories(out);
    fs::remove(base / "joined");
    fs::remove(base / "openssl.enc");
    fs::remove(base / "openssl.dec");

    // The path is passed as $0 instead of being pasted into the script, so spaces or quotes in it
    // do no harm. The exec replaces the shell, so the child that is measured is md5sum itself.
    md5sum.runs.push_back(Program({"sh", "-c", "exec md5sum \"$0\" >/dev/null", source.string()}, base));
    std::vector<std::string> parts;
    pipeline.runs.push_back(InChild([&] {
      const auto run = corvane::testing::RunKeyedPipeline(source, out, corvane::bidcrypto::kPartSize, manifestKey);
      // 512 MiB is expected to split into 26 parts of kPartSize. Another count makes the child
      // return 1, and the run is marked failed.
      return run.parts == 26 ? 0 : 1;
    }));
    enc.runs.push_back(Program({"openssl", "enc", "-aes-128-ecb", "-K", kKeyText, "-in", source.string(), "-out",
                                (base / "openssl.enc").string()},
                               base));
    // This step reads the parts and bidinfo.enc that the pipeline wrote earlier in the same round,
    // so it cannot be moved ahead of it.
    join.runs.push_back(InChild([&] {
      // The list names parts 0 to 25 in ascending order, the order in which they are handed over
      // for joining.
      std::vector<std::string> list;
      for (int i = 0; i < 26; ++i)
        list.push_back(corvane::bidcrypto::PartFileName(out, source, i, ".enc").string());
      // The parts' key is in the manifest; read it as the verification does.
      const std::string xml = corvane::bidcrypto::ReadEncryptedXml(out / "bidinfo.enc", manifestKey);
      const auto at = xml.find("<CODE>");
      std::string md5;
      // The tag is 6 characters long, so the key text is the 32 characters that start at at + 6.
      const bool ok = corvane::bidcrypto::DecryptAndJoinParts(list, base / "joined", xml.substr(at + 6, 32), &md5);
      return ok && md5.size() == 32 ? 0 : 1;
    }));
    // The input is the file openssl encrypted earlier in this round, so the encryption has to come
    // first.
    dec.runs.push_back(Program({"openssl", "enc", "-d", "-aes-128-ecb", "-K", kKeyText, "-in",
                                (base / "openssl.enc").string(), "-out", (base / "openssl.dec").string()},
                               base));
    std::printf("round %d: md5sum %.3f s, pipeline %.3f s, join %.3f s, openssl enc %.3f s, openssl dec %.3f s\n",
                round + 1, md5sum.runs.back().seconds, pipeline.runs.back().seconds, join.runs.back().seconds,
                enc.runs.back().seconds, dec.runs.back().seconds);
  }

  const double mb = static_cast<double>(kSize) / (1 << 20);
  std::printf("\n512 MiB, warm cache, medians of %d interleaved rounds\n", rounds);
  // The list holds pointers, so the Series and their vectors are not copied for printing.
  for (const Series* s : {&md5sum, &pipeline, &join, &enc, &dec})
    std::printf("%-44s %7.3f s %8.1f MiB/s  peak %6.1f MiB  %s\n", s->what, s->medianSeconds(), mb / s->medianSeconds(),
                s->peakMb(), s->ok() ? "" : "FAILED");
  const double m = md5sum.medianSeconds();
  std::printf("\npipeline / md5sum          %.2f  (goal <= 1.15)\n", pipeline.medianSeconds() / m);
  std::printf("decrypt and join / md5sum  %.2f  (goal <= 1.20)\n", join.medianSeconds() / m);
  std::printf("pipeline / openssl enc     %.2f\n", pipeline.medianSeconds() / enc.medianSeconds());
  std::printf("decrypt and join / openssl enc -d  %.2f\n", join.medianSeconds() / dec.medianSeconds());
  // The work files go, but bid.unc stays in the base folder, which saves the next run from
  // generating it.
  fs::remove_all(base / "parts");
  fs::remove(base / "joined");
  fs::remove(base / "openssl.enc");
  fs::remove(base / "openssl.dec");
  // The exit code follows the pipeline and the join. A failed md5sum or openssl run shows in the
  // table, and the ratio goals are printed without being enforced.
  return pipeline.ok() && join.ok() ? 0 : 1;
}
