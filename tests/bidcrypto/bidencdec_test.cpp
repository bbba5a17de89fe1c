// The bid-file crypto routines against independent readers: the openssl command line decrypts
// what they write and writes what they must read; python3 rebuilds the key from its shares.

#include "bidcrypto/bidencdec.h"

#include "cli.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace corvane::bidcrypto;

// 32 hexadecimal digits for a 16-byte AES key, given in the same form to the routines and to
// openssl.
const std::string kKeyText = "000102030405060708090A0B0C0D0E0F";

// The same size and seed give the same bytes on each run, so a failure can be repeated. With one
// seed a shorter pattern is the beginning of a longer one.
std::string Pattern(std::size_t size, unsigned seed = 7)
{
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s)
    c = static_cast<char>(rng() & 0xFF);
  return s;
}

// The names in `folder`, sorted.
std::vector<std::string> Names(const fs::path& folder)
{
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // A directory iterator promises no order, and the callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// ---- keys and blocks ---------------------------------------------------------------------------

TEST(BidKeys, EncryptBlockGivesTheFipsVector)
{
  const Key key = HexToKey("000102030405060708090a0b0c0d0e0f");
  // HexToKey serves here only to turn text into bytes; Key and Block are filled separately, hence
  // the copies.
  const Key plain = HexToKey("00112233445566778899AABBCCDDEEFF");
  Block block;
  std::copy(plain.begin(), plain.end(), block.begin());
  Key out;
  const Block c = EncryptBlock(block, key);
  std::copy(c.begin(), c.end(), out.begin());
  EXPECT_EQ(KeyToHex(out), "69C4E0D86A7B0430D8CDB78070B4C55A");
  // Twice is the encryption of the encryption.
  const Block twice = EncryptKeyBlock(block, key, 2);
  // The count of EncryptKeyBlock is the number of passes, each applied to the result of the one
  // before, so a count of 1 must equal EncryptBlock.
  EXPECT_TRUE(twice == EncryptBlock(c, key));
  EXPECT_TRUE(EncryptKeyBlock(block, key, 1) == c);
}

TEST(BidKeys, HexTextsAndTheirRefusals)
{
  EXPECT_EQ(ByteToHex(10), "0A");
  EXPECT_EQ(ByteToHex(0xF0), "F0");
  EXPECT_EQ(KeyToHex(HexToKey("3c5d0f6e8b2a4d17e9f05c3b6a1d8e42")), "3C5D0F6E8B2A4D17E9F05C3B6A1D8E42");
  const std::string good = "3C5D0F6E8B2A4D17E9F05C3B6A1D8E42";
  // One digit short, one too many, a letter past F, a blank, no text, and a sign at the end. " 2"
  // and "4-" keep the length at 32: a parser in the manner of strtol would skip the blank or stop
  // at the sign and still return a number.
  for (const std::string& bad : {good.substr(0, 31), good + "0", "G" + good.substr(1), good.substr(0, 30) + " 2",
                                 std::string(), good.substr(0, 31) + "-"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(HexToKey(bad), KeyTextError);
  }
}

TEST(BidKeys, NewKeyTextsAreFreshUpperCaseKeys)
{
  const std::string a = NewKeyText(), b = NewKeyText();
  EXPECT_NE(a, b);
  for (const std::string& k : {a, b}) {
    EXPECT_EQ(k.size(), 32u);
    // KeyToHex writes capitals, so the text survives the round trip only if it was upper case to
    // begin with.
    EXPECT_EQ(KeyToHex(HexToKey(k)), k);
  }
}

// ---- key shares --------------------------------------------------------------------------------

// python3 with the openssl command line: de-interleave the three shares, decrypt the first two
// blocks with the third (R) without padding, and print the key rebuilt from the even and odd
// bytes, the sixteen filler bytes and R.
const char* const kRebuild = R"PY(
import subprocess, sys
s = b''.join(bytes.fromhex(x) for x in sys.argv[1].split(';'))
assert len(s) == 48
c0 = bytes(s[3 * j] for j in range(16)); c1 = bytes(s[3 * j + 1] for j in range(16)); r = bytes(s[3 * j + 2] for j in range(16))
def dec(b):
    return subprocess.run(['openssl', 'enc', '-d', '-aes-128-ecb', '-nopad', '-K', r.hex()], input=b,
                          capture_output=True, check=True).stdout
b0, b1 = dec(c0), dec(c1)
key = bytes(x for pair in zip(b0[:8], b1[:8]) for x in pair)
print(key.hex().upper(), (b0[8:] + b1[8:]).hex().upper(), r.hex().upper())
)PY";

TEST(BidKeyShares, AnIndependentRebuildGivesTheKeyBack)
{
  const std::string keyText = NewKeyText();
  const KeyShares shares = SplitKey(HexToKey(keyText));
  // The script splits its argument at the semicolons, so the order and the separator are part of
  // the format.
  ASSERT_EQ(shares.joined, shares.shares[0] + ";" + shares.shares[1] + ";" + shares.shares[2]);
  for (const std::string& s : shares.shares) {
    EXPECT_EQ(s.size(), 32u);
    EXPECT_EQ(KeyToHex(HexToKey(s)), s) << "upper-case hexadecimal";
  }
  const CliResult r = RunCli({"python3", "-c", kRebuild, shares.joined});
  ASSERT_EQ(r.status, 0) << r.err;
  // The script prints three fields of 32 digits with a blank between them, so they start at 0, 33
  // and 66.
  EXPECT_EQ(r.out.substr(0, 32), keyText);
  // Each of the two blocks holds 8 key bytes and 8 filler bytes, and the filler value is 16 - 8 =
  // 8.
  EXPECT_EQ(r.out.substr(33, 32), "08080808080808080808080808080808");

  const KeyShares again = SplitKey(HexToKey(keyText));
  EXPECT_NE(again.joined, shares.joined) << "a fresh share key each time";
  const CliResult r2 = RunCli({"python3", "-c", kRebuild, again.joined});
  EXPECT_EQ(r2.out.substr(0, 32), keyText);
}

TEST(BidKeyShares, TheFirstShareCarriesTheShareKeyAtEveryThirdByte)
{
  const Key r = HexToKey("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  // Fixes the share key, which is otherwise drawn anew in each split, so that its bytes can be
  // looked for in the shares.
  SetShareKeyDrawForTesting([r] { return r; });
  const KeyShares shares = SplitKey(HexToKey(kKeyText));
  // The hook outlives the test's local objects and would also decide the draws of later tests, so
  // it is taken out straight after use.
  SetShareKeyDrawForTesting(nullptr);
  const Key s1 = HexToKey(shares.shares[0]);
  // Three blocks are interleaved byte by byte, with R as the third, so R's byte i stands at 3 * i
  // + 2. The first share covers positions 0 to 15, which hold i = 0 to 4 at 2, 5, 8, 11 and 14; i
  // = 5 would be at 17, in the second share.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(s1[static_cast<std::size_t>(2 + 3 * i)], r[static_cast<std::size_t>(i)]) << "byte " << 2 + 3 * i;
  const CliResult rebuilt = RunCli({"python3", "-c", kRebuild, shares.joined});
  EXPECT_EQ(rebuilt.out.substr(66, 32), KeyToHex(r));
}

TEST(BidKeyShares, OtherBlockCountsSpreadTheKeyAndFillTheRest)
{
  // With n blocks, byte j * n + k of the key is byte j of block k, and block k is filled with
  // 16 - p from its first free position p; decrypting with R shows it.
  const Key key = HexToKey("101112131415161718191A1B1C1D1E1F");
  const Key r = HexToKey("00000000000000000000000000000001");
  SetShareKeyDrawForTesting([r] { return r; });
  // The two ends of the allowed range and a count that does not divide 16, which gives blocks with
  // unequal numbers of key bytes.
  for (int n : {1, 3, 16}) {
    SCOPED_TRACE(n);
    const std::vector<std::string> shares = SplitKey(key, n);
    // One share more than the key blocks, because R travels with them.
    ASSERT_EQ(shares.size(), static_cast<std::size_t>(n + 1));
    std::string all;
    for (const auto& s : shares) {
      const Key b = HexToKey(s);
      all.append(b.begin(), b.end());
    }
    for (int k = 0; k <= n; ++k) {
      std::string block;
      // Undoes the interleaving: with n = 3 there are four blocks, and block 1 is read from
      // positions 1, 5, 9 and so on.
      for (int j = 0; j < 16; ++j)
        block.push_back(all[static_cast<std::size_t>(j * (n + 1) + k)]);
      TempDir dir;
      WriteBytes(dir / "c", block);
      // R is stored as it is, since it is the key needed to decrypt the others; only the blocks
      // before it go through openssl. The last argument turns padding off, as the filler has to
      // stay visible.
      if (k < n) {
        ASSERT_TRUE(OpensslEcb(true, KeyToHex(r), (dir / "c").string(), (dir / "p").string(), true));
      }
      if (k == n) {
        EXPECT_EQ(block, std::string(r.begin(), r.end())) << "the last block is R";
        continue;
      }
      const std::string plain = ReadBytes(dir / "p");
      ASSERT_EQ(plain.size(), 16u);
      int p = 0;
      // Counts the key bytes of this block in p. With n = 3, block 0 takes key bytes 0, 3, 6, 9,
      // 12 and 15, so p is 6 and the filler is 10; block 1 takes five and is filled with 11. With
      // n = 1 the key fills the block and no filler is checked.
      for (int j = 0; j * n + k < 16; ++j, ++p)
        EXPECT_EQ(static_cast<std::uint8_t>(plain[static_cast<std::size_t>(j)]), key[static_cast<std::size_t>(j * n + k)]);
      for (int j = p; j < 16; ++j)
        EXPECT_EQ(static_cast<int>(static_cast<std::uint8_t>(plain[static_cast<std::size_t>(j)])), 16 - p);
    }
  }
  SetShareKeyDrawForTesting(nullptr);
  EXPECT_THROW(SplitKey(key, 0), std::invalid_argument);
  // With 17 blocks the last one would get no byte of the 16-byte key.
  EXPECT_THROW(SplitKey(key, 17), std::invalid_argument);
}

// ---- whole files -------------------------------------------------------------------------------

TEST(BidFiles, SizesOfTheFormatAndOpensslReadsThemBack)
{
  TempDir dir;
  const struct {
    // Padding is added even to whole blocks, so the size is (in / 16 + 1) * 16: 15 bytes give 16,
    // but 16 bytes give 32.
    std::size_t in, out;
  } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {20971520, 20971536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const fs::path plain = dir / ("p" + std::to_string(c.in)), enc = dir / ("e" + std::to_string(c.in)),
                   back = dir / ("b" + std::to_string(c.in));
    WriteBytes(plain, Pattern(c.in));
    ASSERT_TRUE(EncryptFileWithKeyText(plain, enc, kKeyText));
    EXPECT_EQ(fs::file_size(enc), c.out);
    // Padding is left on here, so openssl itself has to accept and strip what was written.
    ASSERT_TRUE(OpensslEcb(true, kKeyText, enc.string(), back.string()));
    // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(ReadBytes(back) == ReadBytes(plain));
    // And the other way: what openssl writes decrypts here.
    const fs::path theirs = dir / ("t" + std::to_string(c.in)), ours = dir / ("o" + std::to_string(c.in));
    ASSERT_TRUE(OpensslEcb(false, kKeyText, plain.string(), theirs.string()));
    EXPECT_EQ(DecryptFileHex(theirs, ours, kKeyText), 1);
    EXPECT_TRUE(ReadBytes(ours) == ReadBytes(plain));
  }
  const auto mode = fs::status(dir / "e16").permissions();
  EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << "written private";
}

TEST(BidFiles, WrongPaddingOrLengthRaisesAndLeavesNoOutput)
{
  TempDir dir;
  std::string block15 = Pattern(15);
  // The last byte gives the padding length, 1 to 16, and that many bytes at the end must all hold
  // it. 03 02 03 fails at the middle byte. In the row with padding of 16 the second block is 0F
  // followed by fifteen 10s, so the fault shows only if the check reaches back to the block's
  // first byte. The raw rows are not a positive multiple of 16 bytes long.
  const struct {
    const char* what;
    std::string plain; // encrypted without padding by openssl; empty: `raw` as it is
    std::string raw;
  } cases[] = {
      {"last byte 0", Pattern(15) + std::string(1, '\0'), ""},
      {"last byte 17", Pattern(15) + std::string(1, '\x11'), ""},
      {"unequal padding bytes", Pattern(13) + "\x03\x02\x03", ""},
      {"padding of 16 with one byte off", std::string(15, '\x10') + "\x10" + std::string(1, '\x0F') + std::string(15, '\x10'), ""},
      {"length 15", "", block15},
      {"length 17", "", Pattern(17)},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The output has a folder to itself, so that a leftover temporary file can be seen there.
    const fs::path in = dir / "in", out = dir / "sub" / "out";
    fs::create_directories(out.parent_path());
    if (!c.plain.empty()) {
      WriteBytes(dir / "plain", c.plain);
      // Encrypting without padding lets the bad ending through as given; openssl would otherwise
      // add a correct padding after it.
      ASSERT_TRUE(OpensslEcb(false, kKeyText, (dir / "plain").string(), in.string(), true));
    } else {
      WriteBytes(in, c.raw);
    }
    EXPECT_THROW(DecryptFileHex(in, out, kKeyText), BrindleException);
    EXPECT_TRUE(Names(out.parent_path()).empty()) << "no output, no temporary file";
  }
  // An older output stays as it was.
  WriteBytes(dir / "sub" / "out", "old");
  WriteBytes(dir / "in", Pattern(15));
  // The output may be replaced only after the input has proved good, or the older file would be
  // lost here.
  EXPECT_THROW(DecryptFileHex(dir / "in", dir / "sub" / "out", kKeyText), BrindleException);
  EXPECT_EQ(ReadBytes(dir / "sub" / "out"), "old");
  // A missing input, for both directions.
  EXPECT_THROW(DecryptFileHex(dir / "none", dir / "sub" / "x", kKeyText), std::system_error);
  // A file that cannot be opened gives a system error, while bad contents give BrindleException,
  // so callers can tell the two apart.
  EXPECT_THROW(EncryptFileWithKeyText(dir / "none", dir / "sub" / "x", kKeyText), std::system_error);
  EXPECT_EQ(Names(dir / "sub"), std::vector<std::string>{"out"});
}

// ---- cutting -----------------------------------------------------------------------------------

struct CutCase {
  const char* what;
  std::int64_t size; // -1: no source
  std::int64_t part;
  // The number of parts, which is 0 for an empty source; -1 means no source and -2 that the cut
  // failed or was refused.
  int result;
  std::vector<std::int64_t> plainSizes; // of the parts, in order
};

TEST(BidCut, PartsOfAnInjectedSizeAndTheirNames)
{
  // 4101 is no multiple of 16, so each full part ends inside a cipher block and needs padding of
  // its own: it grows to (4101 / 16 + 1) * 16 = 4112 bytes.
  const std::int64_t P = 4096 + 5;
  // Part numbers have three digits, 000 to 999, so 1000 parts is the most a source can give and
  // 1001 is refused.
  const CutCase cases[] = {
      {"two whole parts", 2 * P, P, 2, {P, P}},
      {"one byte more", 2 * P + 1, P, 3, {P, P, 1}},
      {"smaller than a part", 100, P, 1, {100}},
      {"empty source", 0, P, 0, {}},
      {"missing source", -1, P, -1, {}},
      {"1000 parts", 1000, 1, 1000, std::vector<std::int64_t>(1000, 1)},
      {"1001 parts", 1001, 1, -2, {}},
  };
  for (bool encrypt : {true, false}) {
    for (const CutCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (encrypt ? " encrypted" : " plain"));
      TempDir dir;
      fs::create_directories(dir / "out");
      const fs::path source = dir / "投标.unc";
      const std::string bytes = c.size >= 0 ? Pattern(static_cast<std::size_t>(c.size)) : "";
      if (c.size >= 0)
        WriteBytes(source, bytes);
      // The list must be replaced and not added to, also when the call fails or makes no parts.
      std::vector<std::string> parts{"stale entry"};
      CutDigests digests;
      const int result = encrypt ? CutAndEncryptFile(source, dir / "out", c.part, parts, kKeyText, &digests)
                                 : CutFile(source, dir / "out", c.part, parts);
      ASSERT_EQ(result, c.result);
      ASSERT_EQ(parts.size(), c.plainSizes.size());
      std::vector<std::string> expected;
      std::string joined;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        // Pads the number to three digits: for i = 7, "1007" without its first character is "007".
        const std::string number = std::to_string(1000 + i).substr(1);
        const std::string name = "投标.unc$" + number + (encrypt ? ".enc" : ".cut");
        EXPECT_EQ(parts[i], (dir / "out" / name).string());
        expected.push_back(name);
        const fs::path back = dir / "back";
        if (encrypt) {
          // Sizes, digests and contents, each by openssl.
          EXPECT_EQ(fs::file_size(parts[i]), static_cast<std::uintmax_t>((c.plainSizes[i] / 16 + 1) * 16));
          // Each check starts openssl as a process of its own. Looking at the first three parts
          // and the last keeps the case of 1000 parts from starting 2000 of them.
          if (i < 3 || i + 1 == parts.size()) {
            EXPECT_EQ(digests.partMd5[i], OpensslMd5(parts[i]));
            ASSERT_TRUE(OpensslEcb(true, kKeyText, parts[i], back.string()));
            joined += ReadBytes(back);
          }
        } else {
          EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(parts[i])), c.plainSizes[i]);
          if (i < 3)
            joined += ReadBytes(parts[i]);
        }
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Names(dir / "out"), expected) << "nothing else is left in the folder";
      // With more than three parts `joined` holds just some of them, so it can be compared only in
      // the small cases.
      if (c.result > 0 && c.result <= 3) {
        EXPECT_TRUE(joined == bytes);
      }
      // An empty source has no parts but still has a digest; a refused or missing one is not asked
      // for it.
      if (encrypt && c.size >= 0 && c.result >= 0) {
        EXPECT_EQ(digests.fileMd5, OpensslMd5(source.string()));
      }
    }
  }
}

TEST(BidCut, ASourceShrinkingWhileReadLeavesNoPart)
{
  TempDir dir;
  fs::create_directories(dir / "out");
  const fs::path source = dir / "bid.unc";
  // Six full parts of 1 MiB and one of 100 bytes, so seven are expected when the cut begins.
  const std::int64_t P = 1 << 20;
  WriteBytes(source, Pattern(static_cast<std::size_t>(6 * P + 100)));
  for (bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "encrypted" : "plain");
    // Written again in each round, because the round before cut the file short.
    WriteBytes(source, Pattern(static_cast<std::size_t>(6 * P + 100)));
    // Once three parts are read the file loses its last part and a half.
    SetBeforeReadForTesting([&](std::int64_t at) {
      // The hook is given the offset about to be read. At the start of the fourth part the file
      // shrinks to 4.5 parts, so that part can still be read whole and the fifth ends halfway.
      if (at == 3 * P)
        ::truncate(source.c_str(), 4 * P + P / 2);
    });
    std::vector<std::string> parts;
    const int result = encrypt ? CutAndEncryptFile(source, dir / "out", P, parts, kKeyText)
                               : CutFile(source, dir / "out", P, parts);
    // The hook refers to local variables of this test and must not outlive them.
    SetBeforeReadForTesting(nullptr);
    // The loss is reported by the result and not by an exception, and parts already finished are
    // removed with the broken one.
    EXPECT_EQ(result, -2);
    EXPECT_TRUE(parts.empty());
    EXPECT_TRUE(Names(dir / "out").empty()) << "every part made is removed";
  }
}

TEST(BidCut, AFolderThatCannotBeWrittenFailsWithoutParts)
{
  TempDir dir;
  WriteBytes(dir / "bid.unc", Pattern(5000));
  for (bool encrypt : {true, false}) {
    std::vector<std::string> parts{"stale"};
    const int result = encrypt ? CutAndEncryptFile(dir / "bid.unc", dir / "missing", 1000, parts, kKeyText)
                               : CutFile(dir / "bid.unc", dir / "missing", 1000, parts);
    EXPECT_EQ(result, -2);
    EXPECT_TRUE(parts.empty());
  }
  // The missing folder is not created on the way, and the source stays.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"bid.unc"});
}

TEST(BidCut, ASourceWithALongNameIsCut)
{
  // The part names are as long as a file name may be; the temporary names must still fit.
  TempDir dir;
  // 244 bytes, and "$001.enc" makes 252 of the 255 that Linux file systems commonly allow. A
  // temporary name made by adding more than three bytes to the part's name could not be created.
  const std::string name = std::string(240, 'n') + ".unc";
  WriteBytes(dir / name, Pattern(300));
  std::vector<std::string> parts;
  ASSERT_EQ(CutAndEncryptFile(dir / name, dir.path(), 200, parts, kKeyText), 2);
  EXPECT_EQ(fs::path(parts[1]).filename().string(), name + "$001.enc");
  ASSERT_TRUE(DecryptAndJoinParts(parts, dir / (name + ".joined"), kKeyText));
  EXPECT_TRUE(ReadBytes(dir / (name + ".joined")) == Pattern(300));
}

TEST(BidCut, ABadKeyTextIsRefusedBeforeAnythingIsRead)
{
  TempDir dir;
  WriteBytes(dir / "bid.unc", "x");
  std::vector<std::string> parts;
  // An unusable key text throws, unlike the failures of the cut itself, which come back as
  // negative results.
  EXPECT_THROW(CutAndEncryptFile(dir / "bid.unc", dir.path(), 10, parts, "ABC"), KeyTextError);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"bid.unc"});
}

// ---- joining -----------------------------------------------------------------------------------

TEST(BidJoin, PartsOfEveryShapeJoinInOrder)
{
  TempDir dir;
  // Each part has its own seed, so parts that were swapped or repeated would change the result.
  const std::string a = Pattern(5121 * 3, 1), b = Pattern(5121, 2), d = Pattern(5121 * 2 + 7, 3);
  WriteBytes(dir / "a", a);
  WriteBytes(dir / "b", b);
  // An empty part between two others adds nothing and must not be taken for the end of the list.
  WriteBytes(dir / "empty", "");
  WriteBytes(dir / "d", d);
  const std::vector<std::string> parts{(dir / "a").string(), (dir / "empty").string(), (dir / "b").string(),
                                       (dir / "d").string()};
  ASSERT_TRUE(JoinParts(parts, dir / "joined"));
  EXPECT_TRUE(ReadBytes(dir / "joined") == a + b + d);

  // A missing second part: False, and no target (an older one stays as it was).
  WriteBytes(dir / "old", "older target");
  // The first part can be read, so the failure may come after data has been copied; the target
  // must not show any of it.
  EXPECT_FALSE(JoinParts({(dir / "a").string(), (dir / "missing").string()}, dir / "new"));
  EXPECT_FALSE(fs::exists(dir / "new"));
  EXPECT_FALSE(JoinParts({(dir / "a").string(), (dir / "missing").string()}, dir / "old"));
  EXPECT_EQ(ReadBytes(dir / "old"), "older target");
  // The parts themselves are still here: JoinParts leaves its sources alone, whereas
  // DecryptAndJoinParts deletes them once it succeeds.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a", "b", "d", "empty", "joined", "old"}));
}

TEST(BidJoin, DecryptAndJoinGivesTheSourceAndItsDigest)
{
  TempDir dir;
  fs::create_directories(dir / "parts");
  const std::string bytes = Pattern(3 * 100000 + 33);
  WriteBytes(dir / "bid.unc", bytes);
  std::vector<std::string> parts;
  // Three parts of 100000 bytes and one of 33.
  ASSERT_EQ(CutAndEncryptFile(dir / "bid.unc", dir / "parts", 100000, parts, kKeyText), 4);
  // A copy, because a successful join overwrites the names in `parts`.
  const std::vector<std::string> encrypted = parts;

  // A damaged third part (its padding): the call raises, no target, parts and list as they were.
  const std::string third = ReadBytes(parts[2]);
  // 100000 is 6250 whole blocks, so the padding of a full part is a block of its own. 0x20 is 32,
  // more than the 16 allowed, while the length of the file stays right, so only the padding can
  // give the damage away.
  WriteBytes(dir / "plain3", Pattern(100000) + std::string(16, '\x20'));
  ASSERT_TRUE(OpensslEcb(false, kKeyText, (dir / "plain3").string(), parts[2], true));
  std::string md5 = "unset";
  // The two parts before the damaged one decrypt well, so this also shows that their text is not
  // left behind in a target.
  EXPECT_THROW(DecryptAndJoinParts(parts, dir / "joined", kKeyText, &md5), BrindleException);
  EXPECT_FALSE(fs::exists(dir / "joined"));
  EXPECT_EQ(parts, encrypted);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"bid.unc", "parts", "plain3"}));
  // Puts the good third part back for the calls below.
  WriteBytes(parts[2], third);

  // A missing part raises as well, before anything is written.
  std::vector<std::string> withMissing = parts;
  // Numbers start at 000, so 004 would be a fifth part, one more than the cut made.
  withMissing.push_back((dir / "parts" / "bid.unc$004.enc").string());
  EXPECT_THROW(DecryptAndJoinParts(withMissing, dir / "joined", kKeyText), std::system_error);
  EXPECT_FALSE(fs::exists(dir / "joined"));

  // Whole: the target is the source, the digest openssl's, the parts gone, the list ".cut".
  ASSERT_TRUE(DecryptAndJoinParts(parts, dir / "joined", kKeyText, &md5));
  EXPECT_TRUE(ReadBytes(dir / "joined") == bytes);
  EXPECT_EQ(md5, OpensslMd5((dir / "joined").string()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The list is renamed although no files of those names exist: the plain text goes only into
    // the target. Callers must not open these paths afterwards.
    EXPECT_EQ(parts[i], fs::path(encrypted[i]).replace_extension(".cut").string());
    EXPECT_FALSE(fs::exists(parts[i])) << "no plain copy is written";
    EXPECT_FALSE(fs::exists(encrypted[i])) << "the encrypted part is deleted";
  }
}

TEST(BidJoin, AWrongKeyIsCaughtByThePadding)
{
  TempDir dir;
  WriteBytes(dir / "bid.unc", Pattern(1000));
  std::vector<std::string> parts;
  // The parts hold 600 and 400 bytes. The data and both keys are fixed, so the outcome below is
  // the same on each run.
  ASSERT_EQ(CutAndEncryptFile(dir / "bid.unc", dir.path(), 600, parts, kKeyText), 2);
  // With another key the last block's padding is garbage for all but 1 in about 2^8 keys;
  // this key is one of the others.
  EXPECT_THROW(DecryptAndJoinParts(parts, dir / "joined", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), BrindleException);
  EXPECT_FALSE(fs::exists(dir / "joined"));
}

TEST(BidCut, OneWorkerOrManyGiveTheSameParts)
{
  TempDir dir;
  // Eight parts, the last of 5 bytes: more parts than workers in each round, and one that is
  // finished much sooner than the rest.
  WriteBytes(dir / "bid.unc", Pattern(7 * 300000 + 5));
  std::vector<std::string> digestsByWorkers;
  for (int workers : {1, 2, 5}) {
    SCOPED_TRACE(workers);
    SetPartWorkersForTesting(workers);
    // A folder for each round, so that no round can pass on the files of another.
    const fs::path out = dir / ("w" + std::to_string(workers));
    fs::create_directories(out);
    std::vector<std::string> parts;
    CutDigests digests;
    ASSERT_EQ(CutAndEncryptFile(dir / "bid.unc", out, 300000, parts, kKeyText, &digests), 8);
    std::string all;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Digests must stand at the index of their part, in whatever order the workers finish.
      EXPECT_EQ(digests.partMd5[i], OpensslMd5(parts[i]));
      all += digests.partMd5[i];
    }
    // The part digests in order and then that of the source make one text per round, so a single
    // comparison covers both contents and order.
    digestsByWorkers.push_back(all + digests.fileMd5);
  }
  // The worker count is shared by the whole process, so the forced number is taken back for the
  // tests that follow.
  SetPartWorkersForTesting(0);
  EXPECT_EQ(digestsByWorkers[0], digestsByWorkers[1]);
  EXPECT_EQ(digestsByWorkers[0], digestsByWorkers[2]);
}

} // namespace
} // namespace corvane::testing
