// EncFile through the registry killed by SIGKILL at random moments of its run: the package is
// then absent, the old one byte for byte, or whole as the test-only opener reads it; nothing
// plain is left in T; the next run succeeds and leaves no private folder behind.
#include "bidcrypto/bidencdec.h"
#include "bidcrypto/manifestfile.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace corvane;

namespace {

// A file that cannot be opened gives an empty string here, the same as an empty file, so callers
// test for existence first where the difference matters.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Forks and replaces the child with the program named in args[0]. The list handed to execv must
// end in a null pointer, and _exit(127) is reached only when execv fails, so the child never goes
// on running the test's own code.
pid_t Start(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// A normal exit gives its status, zero or more; a death by signal gives the negated signal number,
// so SIGKILL reads as -9 and cannot be taken for an exit status.
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(EncFileCrash, AKilledRunLeavesTheOldPackageOrAWholeOneAndNothingPlain) {
  char pattern[] = "/tmp/encfilecrash.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path base = pattern;
  chmod(base.c_str(), 0755);
  // Both variables are set before any child is started, because the registration tool and the runs
  // inherit them.
  setenv("CORVANE_COM_REGISTRY", (base / "registry").c_str(), 1);
  std::ofstream(base / "corvane.ini") << "[catoken]\r\nstore=" << (base / "store").string() << "\r\n";
  setenv("CORVANE_CONFIG", (base / "corvane.ini").c_str(), 1);
  ASSERT_EQ(std::system((std::string(COMREG_PROGRAM) + " " + LUMERIN_LIBRARY + " >/dev/null").c_str()), 0);
  const fs::path T = base / "T", fname = base / "bid.zip", encfname = base / "bid.enc";
  fs::create_directories(T);
  std::ofstream(T / "Brindlefbxx.xml") << "<FBXX/>";
  {
    // The fixed seed gives the same 50331648 bytes (48 MiB) in each run of the test.
    std::mt19937 gen(11);
    std::string data(48u << 20, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    std::ofstream(fname, std::ios::binary) << data;
  }
  const std::string key = bidcrypto::NewKeyText();
  const auto shares = bidcrypto::SplitKey(bidcrypto::HexToKey(key));
  const std::string keys = "{\"KEY\":\"" + key + "\",\"KEY1\":\"" + shares.shares[0] + "\",\"KEY2\":\"" +
                           shares.shares[1] + "\",\"KEY3\":\"" + shares.shares[2] +
                           "\",\"KEY1JM\":\"E1\",\"KEY2JM\":\"E2\",\"KEY3JM\":\"E3\"}";
  const std::vector<std::string> run = {ENCFILE_RUN, fname.string(), encfname.string(), T.string(), keys};
  // The status of a shell pipeline is that of its last command, so this is true only if grep finds
  // the line; an opener that stops early without printing it reads as false.
  auto opens = [&] {
    return std::system(("python3 " + std::string(OPENER) + " " + encfname.string() + " " +
                        std::string(bidcrypto::kDefaultManifestKey) + " " + fname.string() +
                        " | grep -q '\"joinedIsBid\": true'").c_str()) == 0;
  };
  // One whole run: how long it takes, and the package the kills start from.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start(run)), 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(opens());
  std::mt19937 gen(std::random_device{}());
  // Delays reach 120 percent of the measured time: a run of 500000 us gives kills between 0 and
  // 600000 us, so some can land after the package is finished.
  std::uniform_int_distribution<long> moment(0, static_cast<long>(took.count() * 12 / 10));
  int absent = 0, old = 0, whole = 0;
  for (int i = 0; i < 50; ++i) {
    // Read anew in each round, since the round before may have replaced or removed the package.
    const std::string before = fs::exists(encfname) ? ReadAll(encfname) : std::string();
    const pid_t pid = Start(run);
    const long at = moment(gen);
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    // The child may have ended already. It is not reaped until Wait, so its process id cannot have
    // passed to another process.
    kill(pid, SIGKILL);
    Wait(pid);
    SCOPED_TRACE("killed after " + std::to_string(at) + " us");
    if (!fs::exists(encfname)) {
      ++absent;
    } else if (ReadAll(encfname) == before) {
      ++old;
    } else {
      ASSERT_TRUE(opens());
      ++whole;
    }
    // The search is recursive because a killed run may leave a folder of its own in T; such a
    // folder may stay, but not with plain files in it.
    for (const auto& e : fs::recursive_directory_iterator(T)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name != "bidinfo" && name != "BinMDigest.xml" && name != "sign" &&
                  e.path().extension() != ".cut")
          << e.path();
    }
  }
  std::printf("absent %d, old %d, whole %d\n", absent, old, whole);
  ASSERT_EQ(Wait(Start(run)), 0);
  EXPECT_TRUE(opens());
  // rfind with position 0 matches only at the start of the name, so this is a prefix test.
  for (const auto& e : fs::directory_iterator(T))
    EXPECT_NE(e.path().filename().string().rfind(".lumerin.", 0), 0u) << e.path();
  EXPECT_FALSE(fs::exists(base / "~bid.enc.tmp"));
  std::error_code ec;
  fs::remove_all(base, ec);
}

} // namespace
