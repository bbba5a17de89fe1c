// The manifest and the digest as the package carries them, read back by python3 after the
// openssl command line decrypted them; the readers against files python3 wrote; the manifest
// key's setting.

#include "bidcrypto/bidinfos.h"
#include "bidcrypto/binmdigest.h"
#include "bidcrypto/manifestfile.h"

#include "cli.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace corvane::bidcrypto;

// The same key that ManifestKey() gives when no setting overrides it. The tests save with
// ManifestKey() and read back with this text, so the two have to agree.
const std::string kManifestKeyText = "3C5D0F6E8B2A4D17E9F05C3B6A1D8E42";

// Local time is China's for these tests, and the clock stands at 2024-03-05 14:07:09.
class PackageXml : public ::testing::Test {
protected:
  void SetUp() override
  {
    const char* tz = std::getenv("TZ");
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
    // unset TZ is kept apart from an empty one so that TearDown can restore either. In the POSIX
    // form the sign counts westward, so "CST-8" lies eight hours ahead of UTC.
    oldTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    SetClockForTesting([] { return std::chrono::system_clock::from_time_t(kMoment); });
    // SplitKey's result depends on this draw; with the share key fixed, the shares can be compared
    // with literal values.
    SetShareKeyDrawForTesting([] { return HexToKey("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"); });
  }
  void TearDown() override
  {
    // The hooks and TZ belong to the whole process, so they are undone here to keep them from
    // reaching tests that run later.
    SetClockForTesting(nullptr);
    SetShareKeyDrawForTesting(nullptr);
    if (oldTz_)
      ::setenv("TZ", oldTz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // 2024-03-05 06:07:09 UTC.
  static constexpr std::time_t kMoment = 1709618829;

  // Has packagexml.py open the file with the manifest key, so what comes back does not depend on
  // the readers under test. The kind is the name of the root element expected, BIDINFO or MDIGEST.
  static CliResult ReadBack(const char* kind, const fs::path& file)
  {
    return RunCli({"python3", (SourceDir() / "tests/bidcrypto/packagexml.py").string(), kind, file.string(), kManifestKeyText});
  }

private:
  std::optional<std::string> oldTz_;
};

TEST_F(PackageXml, TheManifestAndTheDigestAsThePackageCarriesThem)
{
  TempDir dir;
  const fs::path bid = dir / "bid.unc";
  {
    // A file of exactly one part size must give one part, with no empty second one. Its length is
    // a multiple of 16, so the padding adds a whole block: 20971520 + 16 = 20971536, the SIZE
    // expected below.
    std::string bytes(static_cast<std::size_t>(kPartSize), '\0');
    // A fixed pattern (3, 10, 17 and so on) keeps the file the same on every run; the literal MD5s
    // below hold for these bytes alone.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    WriteBytes(bid, bytes);
  }
  const std::string keyText = "8F3A1C5E7B9D2F4A6C8E0B1D3F5A7C9E";
  std::vector<std::string> parts;
  CutDigests digests;
  ASSERT_EQ(CutAndEncryptFile(bid, dir.path(), kPartSize, parts, keyText, &digests), 1);
  // The part's last write: 14:07:09.123 local.
  const timespec times[2] = {{kMoment, 123000000}, {kMoment, 123456789}};
  // The second entry is the modification time. It has to be set before AddPartFile, which is given
  // only the path and the MD5 and so takes DATE from the file. The nanoseconds 123456789 must come
  // out as 123 milliseconds.
  ASSERT_EQ(::utimensat(AT_FDCWD, parts[0].c_str(), times, 0), 0);

  const XMLBIDINFO info = NewBIDINFO();
  AddPartFile(info.ENCFILES(), parts[0], digests.partMd5[0]);
  const KeyShares shares = SplitKey(HexToKey(keyText));
  static const char* const users[] = {"SERVER", "DLJG", "GYS"};
  // The third share gets a different second value, so a mix-up of DECK and ENCK would show; with
  // equal values it would go unnoticed.
  for (int i = 0; i < 3; ++i)
    AddShare(info.KEYS().SPLITE(), i + 1, shares.shares[static_cast<std::size_t>(i)],
             i == 2 ? "MIIBenvelope" : shares.shares[static_cast<std::size_t>(i)], users[i]);
  info.KEYS().setCODE(keyText);
  info.setGYSID("GYS0001");
  info.setGYSCAID("CA-7788");
  // Characters outside ASCII check that the text stays UTF-8 through XML, Base64 and encryption.
  info.setXMBH("湖南政采2026-0158号");
  info.setPUBKEY("MIIBCgKCAQEA");
  info.setCERTSN("0A1B2C3D");
  info.setORGTYPE("1");
  SaveEncryptedXml(info, dir / "bidinfo.enc", ManifestKey());

  const XMLMDIGEST digest = NewMDIGEST();
  digest.setXMBH("湖南政采2026-0158号");
  digest.setGYSBH("GYS0001");
  digest.setMD5VALUE(digests.fileMd5);
  // The fixed clock makes this 20240305140709: 06:07:09 UTC plus eight hours.
  digest.setDATATIMESTAMP(DateTimeStampText());
  // An empty value must still give an element, written as an opening and a closing tag.
  digest.setKHDVERSION("");
  SaveEncryptedXml(digest, dir / "BinMDigest.xml.enc", ManifestKey());

  // The shares and digests were worked out apart: the shares with python3 and openssl from
  // the key and the share key, the MD5s by python3's hashlib.
  const CliResult manifest = ReadBack("BIDINFO", dir / "bidinfo.enc");
  ASSERT_EQ(manifest.status, 0) << manifest.err;
  // The whole text is compared, so the order of elements and attributes counts as well as their
  // values. SIGN is the MD5 of the encrypted part, while MD5VALUE in the digest is that of the
  // plain bid file.
  EXPECT_EQ(manifest.out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BIDINFO><ENCFILES>"
            "<FILES SIZE=\"20971536\" DATE=\"2024-03-05 14:07:09:123\" SIGN=\"5FAD18E3254B89E38CE98AE23636376E\">"
            "bid.unc$000.enc</FILES></ENCFILES><KEYS><SPLITE>"
            "<DECK XH=\"1\" VALUE=\"497AA0C6C9A194D1A290A6A39412A4C3\" KEYUSER=\"SERVER\"/>"
            "<ENCK XH=\"1\" VALUE=\"497AA0C6C9A194D1A290A6A39412A4C3\" KEYUSER=\"SERVER\"/>"
            "<DECK XH=\"2\" VALUE=\"7CA513ECA64FF8A7B759A8B20FA94A52\" KEYUSER=\"DLJG\"/>"
            "<ENCK XH=\"2\" VALUE=\"7CA513ECA64FF8A7B759A8B20FA94A52\" KEYUSER=\"DLJG\"/>"
            "<DECK XH=\"3\" VALUE=\"AA6142AB6BD5AC7938ADE99AAE5BCAAF\" KEYUSER=\"GYS\"/>"
            "<ENCK XH=\"3\" VALUE=\"MIIBenvelope\" KEYUSER=\"GYS\"/>"
            "</SPLITE><CODE>8F3A1C5E7B9D2F4A6C8E0B1D3F5A7C9E</CODE></KEYS>"
            "<GYSID>GYS0001</GYSID><GYSCAID>CA-7788</GYSCAID><XMBH>湖南政采2026-0158号</XMBH>"
            "<PUBKEY>MIIBCgKCAQEA</PUBKEY><CERTSN>0A1B2C3D</CERTSN><ORGTYPE>1</ORGTYPE></BIDINFO>");
  const CliResult digestText = ReadBack("MDIGEST", dir / "BinMDigest.xml.enc");
  ASSERT_EQ(digestText.status, 0) << digestText.err;
  EXPECT_EQ(digestText.out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MDIGEST><XMBH>湖南政采2026-0158号</XMBH><GYSBH>GYS0001</GYSBH>"
            "<MD5VALUE>4E6BCC33649C5414EC152AEA979034E3</MD5VALUE><DATATIMESTAMP>20240305140709</DATATIMESTAMP>"
            "<KHDVERSION></KHDVERSION></MDIGEST>");

  // And our own readers.
  const XMLBIDINFO back = LoadBIDINFO(dir / "bidinfo.enc", ManifestKey());
  EXPECT_EQ(back.ENCFILES().Count(), 1);
  EXPECT_EQ(back.ENCFILES()[0].Text(), "bid.unc$000.enc");
  // The index starts at 0 and XH at 1, so [2] is the pair with XH 3, the one given its own ENCK
  // value.
  EXPECT_EQ(back.KEYS().SPLITE().ENCK()[2].VALUE(), "MIIBenvelope");
  EXPECT_EQ(LoadMDIGEST(dir / "BinMDigest.xml.enc", ManifestKey()).MD5VALUE(), digests.fileMd5);
  // Nothing plain was written beside them.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  // Directory iteration has no set order, so the names are sorted; capitals come before small
  // letters, which puts BinMDigest.xml.enc first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BinMDigest.xml.enc", "bid.unc", "bid.unc$000.enc", "bidinfo.enc"}));
}

TEST_F(PackageXml, LongTextsWrapAtSeventySixCharacters)
{
  // Texts of every length around a line: each file python3 accepts has whole lines.
  TempDir dir;
  // A line of 76 Base64 characters carries 57 bytes. The lengths 0, 1, 2 and again 40, 41, 42 go
  // through all remainders modulo 3, so the text ends with each form of Base64 padding; 200 and
  // 5000 run over several lines.
  for (std::size_t n : {0u, 1u, 2u, 3u, 40u, 41u, 42u, 200u, 5000u}) {
    SCOPED_TRACE(n);
    const XMLMDIGEST d = NewMDIGEST();
    d.setXMBH(std::string(n, 'x'));
    d.setGYSBH("G");
    d.setMD5VALUE("00000000000000000000000000000000");
    d.setDATATIMESTAMP(DateTimeStampText());
    d.setKHDVERSION("1.0");
    SaveEncryptedXml(d, dir / "d.enc", ManifestKey());
    const CliResult r = ReadBack("MDIGEST", dir / "d.enc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LoadMDIGEST(dir / "d.enc", ManifestKey()).XMBH(), std::string(n, 'x'));
  }
}

TEST(PackageXmlRead, ManifestsPython3WroteAreRead)
{
  // python3 writes the manifest its own way: attributes in another order, Base64 in lines of
  // 64 characters ended by LF, and encrypts it with the openssl command line.
  const char* const kWrite = R"PY(
import base64, subprocess, sys
xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<BIDINFO><XMBH>湖南政采2026-0158号</XMBH><GYSID>G1</GYSID>'
       '<KEYS><CODE>8F3A1C5E7B9D2F4A6C8E0B1D3F5A7C9E</CODE><SPLITE>'
       + ''.join('<DECK KEYUSER="NO" VALUE="%032X" XH="%d"/><ENCK XH="%d" VALUE="E%d" KEYUSER="NO"/>' % (i, i, i, i) for i in (1, 2, 3))
       + '</SPLITE></KEYS><ENCFILES><FILES SIGN="" DATE="2024-03-05 14:07:09:123" SIZE="20971536">a.unc$000.enc</FILES>'
       '<FILES SIZE="32" DATE="2024-03-05 14:07:09:124" SIGN="ABC">a.unc$001.enc</FILES></ENCFILES></BIDINFO>').encode('utf-8')
b64 = base64.b64encode(xml).decode()
text = '\n'.join(b64[i:i + 64] for i in range(0, len(b64), 64)).encode()
open(sys.argv[1] + '.xml', 'wb').write(xml)
subprocess.run(['openssl', 'enc', '-aes-128-ecb', '-K', sys.argv[2], '-out', sys.argv[1]], input=text, check=True)
)PY";
  TempDir dir;
  const CliResult r = RunCli({"python3", "-c", kWrite, (dir / "bidinfo.enc").string(), kManifestKeyText});
  ASSERT_EQ(r.status, 0) << r.err;
  // The script leaves the same XML twice, encrypted and plain. Both overloads of LoadBIDINFO must
  // give the same content, so one set of checks serves both.
  for (const XMLBIDINFO& info : {LoadBIDINFO(dir / "bidinfo.enc", HexToKey(kManifestKeyText)),
                                 LoadBIDINFO(dir / "bidinfo.enc.xml")}) {
    EXPECT_EQ(info.XMBH(), "湖南政采2026-0158号");
    EXPECT_EQ(info.GYSID(), "G1");
    EXPECT_EQ(info.KEYS().CODE(), "8F3A1C5E7B9D2F4A6C8E0B1D3F5A7C9E");
    ASSERT_EQ(info.KEYS().SPLITE().DECK().Count(), 3);
    ASSERT_EQ(info.KEYS().SPLITE().ENCK().Count(), 3);
    // DECK and ENCK elements alternate in the file, but each list counts its own: DECK()[1] is the
    // second DECK although it is the third child of SPLITE.
    EXPECT_EQ(info.KEYS().SPLITE().DECK()[1].XH(), 2);
    EXPECT_EQ(info.KEYS().SPLITE().DECK()[1].VALUE(), "00000000000000000000000000000002");
    EXPECT_EQ(info.KEYS().SPLITE().ENCK()[2].VALUE(), "E3");
    const XMLENCFILES files = info.ENCFILES();
    ASSERT_EQ(files.Count(), 2);
    EXPECT_EQ(files[0].SIZE(), "20971536");
    EXPECT_EQ(files[1].SIGN(), "ABC");
    EXPECT_EQ(files[1].Text(), "a.unc$001.enc");
  }
  // The wrong key: the padding gives it away (or, rarely, the Base64 does).
  EXPECT_ANY_THROW(LoadBIDINFO(dir / "bidinfo.enc", HexToKey("00000000000000000000000000000000")));
}

TEST(PackageXmlRead, Base64LinesTakeAnyBreaksAndNothingElse)
{
  // CR and LF are dropped wherever they stand, even inside a group of four, so the third case
  // reads as QUJDREVG. Blanks and tabs are refused, as are an incomplete group (QUJ), data after
  // padding (QQ==QUJD), a single digit before padding (Q===) and a character outside the standard
  // alphabet (QU-D).
  const struct {
    const char* text;
    const char* bytes; // nullptr: refused
  } cases[] = {
      {"QUJD\r\nREVG\r\n", "ABCDEF"}, {"QUJDREVG", "ABCDEF"}, {"QU\nJD\rRE\r\n\r\nVG", "ABCDEF"},
      {"QQ==\r\n", "A"},             {"QUI=", "AB"},         {"", ""},
      {"QUJD REVG", nullptr},        {"QUJD\tREVG", nullptr}, {"QUJ", nullptr},
      {"QQ==QUJD", nullptr},         {"Q===", nullptr},      {"QU-D", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.bytes)
      EXPECT_EQ(DecodeBase64Lines(c.text), c.bytes);
    else
      EXPECT_THROW(DecodeBase64Lines(c.text), std::invalid_argument);
  }
}

TEST(ManifestKeySetting, DefaultsCustomValuesAndRefusals)
{
  TempDir dir;
  const fs::path ini = dir / "corvane.ini";
  ::setenv("CORVANE_CONFIG", ini.c_str(), 1);
  // The settings file changes between cases under one path, so ManifestKey() has to read it anew
  // on each call. The last value has the full 32 characters, so its letters and not its length
  // must get it refused.
  const struct {
    const char* what;
    const char* file; // nullptr: no settings file
    const char* key;  // nullptr: refused
  } cases[] = {
      {"no settings file", nullptr, "3C5D0F6E8B2A4D17E9F05C3B6A1D8E42"},
      {"no such key", "[package]\nother=1\n", "3C5D0F6E8B2A4D17E9F05C3B6A1D8E42"},
      {"empty value", "[package]\nmanifest_key=\n", "3C5D0F6E8B2A4D17E9F05C3B6A1D8E42"},
      {"a key of its own, lower case", "[package]\nmanifest_key = 00112233445566778899aabbccddeeff\n",
       "00112233445566778899AABBCCDDEEFF"},
      {"31 digits", "[package]\nmanifest_key=00112233445566778899AABBCCDDEEF\n", nullptr},
      {"not hexadecimal", "[package]\nmanifest_key=0011223344556677889SECRETCDDEEFF\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the file of the case before would remain, and a case with no settings file
    // would not test that.
    fs::remove(ini);
    if (c.file)
      WriteBytes(ini, c.file);
    if (c.key) {
      EXPECT_EQ(KeyToHex(ManifestKey()), c.key);
      continue;
    }
    try {
      ManifestKey();
      ADD_FAILURE() << "accepted";
    } catch (const SettingError& e) {
      EXPECT_NE(std::string(e.what()).find("[package] manifest_key"), std::string::npos) << e.what();
      // Both refused values start with 0011, so finding those digits in the message would mean
      // that it quotes the key.
      EXPECT_EQ(std::string(e.what()).find("0011"), std::string::npos) << "the value is never told";
    }
  }
  ::unsetenv("CORVANE_CONFIG");
}

TEST(PackageXmlRead, AFolderThatIsMissingLeavesNothing)
{
  TempDir dir;
  const XMLMDIGEST d = NewMDIGEST();
  d.setXMBH("x");
  // Saving does not create the folder: it throws, and the empty directory checked next shows that
  // neither the folder nor a stray file was left behind.
  EXPECT_THROW(SaveEncryptedXml(d, dir / "none" / "BinMDigest.xml.enc", ManifestKey()), std::system_error);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace
} // namespace corvane::testing
