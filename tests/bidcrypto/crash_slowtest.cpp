// A pipeline process killed with SIGKILL at random moments never leaves a package that looks
// complete and is not: either no digest exists, or the digest, the manifest and every part the
// manifest lists are whole, with the sizes and digests it gives, and decrypt to the bid file.
// No plain part is ever left.

#include "bidcrypto/bidencdec.h"

#include "cli.h"
#include "support/testdirs.h"

#include "support/childprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The receiving side, in python3 with the openssl command line: decrypt the digest and the
// manifest with the manifest key, check each listed part's size and MD5, decrypt the parts
// with the manifest's CODE, join them and compare the MD5 with the digest's.
const char* const kOpenPackage = R"PY(
import base64, hashlib, os, re, subprocess, sys
folder, key = sys.argv[1], sys.argv[2]
def dec(path, k):
    return subprocess.run(['openssl', 'enc', '-d', '-aes-128-ecb', '-K', k, '-in', path],
                          capture_output=True, check=True).stdout
def xml(name):
    return base64.b64decode(dec(os.path.join(folder, name), key).replace(b'\r\n', b'')).decode('utf-8')
digest = xml('BinMDigest.xml.enc')
info = xml('bidinfo.enc')
code = re.search(r'<CODE>([0-9A-F]{32})</CODE>', info).group(1)
md5 = hashlib.md5()
files = re.findall(r'<FILES SIZE="(\d+)" DATE="[^"]*" SIGN="([0-9A-F]{32})">([^<]+)</FILES>', info)
assert files, 'no parts listed'
for size, sign, name in files:
    path = os.path.join(folder, name)
    data = open(path, 'rb').read()
    assert len(data) == int(size), name + ': size'
    assert hashlib.md5(data).hexdigest().upper() == sign, name + ': digest'
    md5.update(dec(path, code))
assert md5.hexdigest().upper() == re.search(r'<MD5VALUE>([0-9A-F]{32})</MD5VALUE>', digest).group(1), 'bid file digest'
print(len(files))
)PY";

TEST(BidPipelineCrash, AKilledPipelineNeverLeavesAPackageThatLooksWholeAndIsNot)
{
  TempDir dir;
  const fs::path bid = dir / "bid.unc";
  std::mt19937 rng(std::random_device{}());
  {
    std::string bytes(24u << 20, '\0');
    for (char& c : bytes)
      c = static_cast<char>(rng());
    WriteBytes(bid, bytes);
  }
  const std::string partSize = std::to_string(1 << 20); // 24 parts
  // How long a whole run takes here, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  long runMicros = 0;
  {
    fs::create_directories(dir / "timing");
    Child c = StartChild({BIDCRYPTO_CRASHRUN, bid.string(), (dir / "timing").string(), partSize});
    ASSERT_GT(c.pid, 0);
    EXPECT_TRUE(WaitForLine(c.out, "done"));
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    runMicros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    const CliResult whole = RunCli({"python3", "-c", kOpenPackage, (dir / "timing").string(), "3C5D0F6E8B2A4D17E9F05C3B6A1D8E42"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, "24\n");
  }

  int complete = 0, killedEarly = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path out = dir / ("r" + std::to_string(round));
    fs::create_directories(out);
    Child c = StartChild({BIDCRYPTO_CRASHRUN, bid.string(), out.string(), partSize});
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(WaitForLine(c.out, "ready"));
    // Half the kills fall anywhere in a run, half within a few milliseconds after the parts,
    // while the manifest and the digest are written.
    if (round % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, runMicros)(rng)));
    } else {
      ASSERT_TRUE(WaitForLine(c.out, "parts"));
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, 3000)(rng)));
    }
    ::kill(c.pid, SIGKILL);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    killedEarly += WIFSIGNALED(status) ? 1 : 0;
    for (const auto& e : fs::directory_iterator(out))
      EXPECT_NE(e.path().extension(), ".cut") << "a plain part: " << e.path();
    if (!fs::exists(out / "BinMDigest.xml.enc"))
      continue;
    ++complete;
    const CliResult opened = RunCli({"python3", "-c", kOpenPackage, out.string(), "3C5D0F6E8B2A4D17E9F05C3B6A1D8E42"});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "24\n");
    fs::remove_all(out);
  }
  std::printf("killed before the end: %d of 50; digest present: %d\n", killedEarly, complete);
  EXPECT_GT(killedEarly, 0) << "no kill fell inside a run";
}

} // namespace
} // namespace corvane::testing
