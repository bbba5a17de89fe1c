// Software tokens: the PIN counter on disk, keys under the PIN, key operations read back by
// openssl, the store's settings.

#include "tokenfixture.h"

#include "platform/catoken/certinfo.h"
#include "platform/catoken/certmaker.h"
#include "platform/catoken/softtoken.h"
#include "core/log4me.h"
#include "core/programdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::catoken;
using namespace corvane::testing;

namespace {

// Opens a new back-end on every call, so nothing held in memory by an earlier token object can
// hide what is on disk. The size check is not fatal: with an empty store the test is marked failed
// and null comes back, so a caller that goes on needs its own ASSERT.
std::shared_ptr<Token> OnlyToken(const fs::path& store)
{
  auto tokens = OpenSoftwareBackend(SoftwareOptions{store})->tokens();
  EXPECT_EQ(tokens.size(), 1u);
  return tokens.empty() ? nullptr : tokens.front();
}

// Gives one container with the fixture's default name, key settings and PIN; the tests below
// address it as c1 and log in with 12345678.
TestToken RsaToken(const std::string& serial, int maxTries = 5)
{
  TestToken token;
  token.serial = serial;
  token.maxTries = maxTries;
  token.containers.push_back(TestContainer{});
  token.containers.back().subjectDn = "CN=测试用户,O=测试公司,C=CN";
  return token;
}

// Each row: PINs typed in order (a fresh back-end per attempt, as a new run of the program
// would see the store), and after each the status and the tries left read back from disk.
struct PinStep {
  std::string pin;
  LoginStatus status;
  // The count after the attempt, not before it.
  int left;
};

// Each attempt is judged from three sides: what login answers, what a second back-end reads, and
// what StoredTriesLeft finds for the token's directory. Agreement of all three shows that the
// count does not live only in the object that was asked.
TEST(SoftTokenPin, CounterIsLoweredOnDiskResetByTheRightPinAndLocksAtZero)
{
  // Every row starts from a new token with five tries. The last allowed wrong PIN already answers
  // Locked, not WrongPin: in the second row the count goes 4, 3, 2, 1 with WrongPin and the fifth
  // attempt gives Locked with 0.
  const std::vector<std::vector<PinStep>> table = {
      // wrong, wrong, right: 5 -> 4 -> 3 -> 5
      {{"bad1", LoginStatus::WrongPin, 4}, {"bad2", LoginStatus::WrongPin, 3},
       {"12345678", LoginStatus::Ok, 5}},
      // five wrong lock it; the right PIN then fails too and the count stays 0
      {{"x", LoginStatus::WrongPin, 4}, {"x", LoginStatus::WrongPin, 3},
       {"x", LoginStatus::WrongPin, 2}, {"x", LoginStatus::WrongPin, 1},
       {"x", LoginStatus::Locked, 0}, {"12345678", LoginStatus::Locked, 0},
       {"x", LoginStatus::Locked, 0}},
      // the empty PIN and a PIN differing in one letter are wrong ones
      {{"", LoginStatus::WrongPin, 4}, {"12345679", LoginStatus::WrongPin, 3},
       {"123456789", LoginStatus::WrongPin, 2}, {"12345678", LoginStatus::Ok, 5}},
  };
  for (std::size_t row = 0; row < table.size(); ++row) {
    // A directory of its own for each row keeps one row's lowered count away from the next.
    TempDir dir;
    const fs::path store = dir / "store";
    MakeToken(store, RsaToken("T" + std::to_string(row)));
    for (std::size_t i = 0; i < table[row].size(); ++i) {
      const PinStep& step = table[row][i];
      std::shared_ptr<Token> token = OnlyToken(store);
      // Fatal, because the next lines dereference the pointer.
      ASSERT_TRUE(token);
      EXPECT_EQ(token->login(step.pin), step.status) << "row " << row << " step " << i;
      // A login that fails must also leave the object logged out, so the flag is checked after
      // every step and not just after the right PIN.
      EXPECT_EQ(token->loggedIn(), step.status == LoginStatus::Ok);
      // The count is on disk before login answered: a new back-end reads it.
      EXPECT_EQ(OnlyToken(store)->triesLeft(), step.left) << "row " << row << " step " << i;
      EXPECT_EQ(StoredTriesLeft(store / ("T" + std::to_string(row))), step.left);
    }
  }
}

TEST(SoftTokenPin, StoredCountAndFilesArePrivateAndHoldNoPin)
{
  TempDir dir;
  const fs::path store = dir / "store";
  TestToken contents = RsaToken("PRIV1");
  contents.pin = "Pin#SecretText";
  // Starts below the maximum of 5 so that a reset can be told from a count that was merely left
  // alone: 2, then 1 after the wrong PIN, then 5 after the right one.
  contents.triesLeft = 2;
  MakeToken(store, contents);
  std::shared_ptr<Token> token = OnlyToken(store);
  EXPECT_EQ(token->triesLeft(), 2);
  EXPECT_EQ(token->login("wrong"), LoginStatus::WrongPin);
  EXPECT_EQ(token->login("Pin#SecretText"), LoginStatus::Ok);
  EXPECT_EQ(OnlyToken(store)->triesLeft(), 5);
  // The walk takes in directories as well as files below the store, though not the store directory
  // itself. It runs after the logins, so files rewritten by the counter are covered too.
  for (const auto& entry : fs::recursive_directory_iterator(store)) {
    struct stat st {};
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    // The mask 077 keeps the group and other bits: mode 0600 gives 0, while 0644 would give 044
    // and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
    if (entry.is_regular_file()) {
      // The raw bytes are searched, so the PIN would be found in any file format that stored it as
      // plain text. Its unusual spelling rules out a chance match.
      EXPECT_EQ(ReadBytes(entry.path()).find("Pin#SecretText"), std::string::npos) << entry.path();
    }
  }
  // Both logins above changed the count, and neither may leave its temporary file behind.
  EXPECT_FALSE(fs::exists(store / "PRIV1" / ".pinstate.tmp"));
}

// One object is kept for the whole test, unlike the PIN tests, because the login state belongs to
// the object and a new back-end would start logged out.
TEST(SoftTokenPin, LoginLastsForTheHeldObjectUntilLogout)
{
  TempDir dir;
  MakeToken(dir / "store", RsaToken("HOLD1"));
  std::shared_ptr<Token> token = OnlyToken(dir / "store");
  const Bytes data = {'a', 'b', 'c'};
  // Refusal is an empty optional, not an exception; the same holds for the unknown container below
  // and for signing after logout.
  EXPECT_FALSE(token->sign("c1", CertUsage::Signing, data)) << "not logged in";
  ASSERT_EQ(token->login("12345678"), LoginStatus::Ok);
  EXPECT_TRUE(token->sign("c1", CertUsage::Signing, data));
  // Made while logged in, so only the container name can be the cause of the refusal.
  EXPECT_FALSE(token->sign("nope", CertUsage::Signing, data));
  token->logout();
  EXPECT_FALSE(token->loggedIn());
  EXPECT_FALSE(token->sign("c1", CertUsage::Signing, data));
}

// The key files are PKCS#8 under the PIN that openssl opens; signatures verify with openssl;
// what openssl encrypts for the certificate the token decrypts.
TEST(SoftTokenKeys, OpensslReadsKeysVerifiesSignaturesAndEncryptsForTheToken)
{
  // Both algorithms go through the same steps; only the openssl options differ. Each round has its
  // own directory, so no PEM file of the RSA round is read in the SM2 round.
  for (KeyAlgorithm algorithm : {KeyAlgorithm::Rsa, KeyAlgorithm::Sm2}) {
    SCOPED_TRACE(algorithm == KeyAlgorithm::Rsa ? "RSA" : "SM2");
    TempDir dir;
    const fs::path store = dir / "store";
    TestToken contents;
    contents.serial = "KEYS1";
    contents.containers.push_back(TestContainer{});
    contents.containers.back().algorithm = algorithm;
    contents.containers.back().subjectDn = "CN=签名者,O=某公司,C=CN";
    const auto made = MakeToken(store, contents);
    // An SM2 signature covers an identifier of the signer along with the message, so openssl must
    // be given the same one that was used for signing or a good signature fails. RSA has no such
    // input and gets no option.
    const std::string sm2opt = algorithm == KeyAlgorithm::Sm2 ? " -vfyopt distid:1234567812345678" : "";
    const TestCa& ca = CaFor(algorithm, kTestIssuer);
    // ToPem returns a string and Put takes bytes, so the lambda converts between them.
    const fs::path caPem = Put(dir.path(), "ca.pem", [&] {
      const std::string pem = ToPem(ca.cert, "CERTIFICATE");
      return Bytes(pem.begin(), pem.end());
    }());
    for (const char* file : {"sign", "enc"}) {
      const fs::path cer = store / "KEYS1" / "c1" / (std::string(file) + ".cer");
      int status = -1;
      // The bash -c wrapper puts both commands under one redirection; without it only the second
      // would be silenced. Joined with &&, a failed conversion also gives a non-zero status. The
      // paths are not quoted, so the temporary directory must have no spaces or quotes in its
      // name.
      Shell("bash -c 'openssl x509 -inform DER -in " + cer.string() + " -out " + (dir / "c.pem").string() +
              " && openssl verify" + sm2opt + " -CAfile " + caPem.string() + " " + (dir / "c.pem").string() +
              "' >/dev/null 2>&1",
          &status);
      EXPECT_EQ(status, 0) << file << " certificate does not verify under the test CA";
      const fs::path key = store / "KEYS1" / "c1" / (std::string(file) + ".key");
      Shell("openssl pkcs8 -inform DER -in " + key.string() + " -passin pass:12345678 -out " +
              (dir / "k.pem").string() + " 2>&1",
          &status);
      EXPECT_EQ(status, 0) << file << " key is not PKCS#8 under the PIN";
      // The counterpart of the check above: without it a key file that opened under any PIN would
      // pass.
      Shell("openssl pkcs8 -inform DER -in " + key.string() + " -passin pass:wrong -out /dev/null 2>&1",
          &status);
      EXPECT_NE(status, 0) << "a wrong PIN opens the key file";
    }

    std::shared_ptr<Token> token = OnlyToken(store);
    ASSERT_EQ(token->login("12345678"), LoginStatus::Ok);
    const std::string text = "投标文件摘要 0123456789";
    const Bytes data(text.begin(), text.end());
    // Signing is asked for the raw text, not for a digest; openssl below is given the same text
    // and hashes it itself.
    const std::optional<Bytes> signature = token->sign("c1", CertUsage::Signing, data);
    ASSERT_TRUE(signature);
    const fs::path dataFile = Put(dir.path(), "data", data);
    const fs::path sigFile = Put(dir.path(), "sig", *signature);
    const fs::path signCert = store / "KEYS1" / "c1" / "sign.cer";
    int status = -1;
    // The public key is taken from the stored certificate, so a good result also proves that the
    // token signed with the key belonging to that certificate.
    Shell("openssl x509 -inform DER -in " + signCert.string() + " -pubkey -noout > " +
            (dir / "pub.pem").string(),
        &status);
    ASSERT_EQ(status, 0);
    // The digest has to match the one the token uses: SM3 for SM2 and SHA-256 for RSA.
    const std::string verify =
        algorithm == KeyAlgorithm::Sm2
            ? "openssl dgst -sm3 -sigopt distid:1234567812345678 -verify "
            : "openssl dgst -sha256 -verify ";
    const std::string out = Shell(verify + (dir / "pub.pem").string() + " -signature " +
                                    sigFile.string() + " " + dataFile.string() + " 2>&1",
                                &status);
    EXPECT_EQ(status, 0) << out;
    // The printed verdict is checked besides the exit status, and the output is shown when either
    // is wrong.
    EXPECT_NE(out.find("Verified OK"), std::string::npos) << out;

    // openssl encrypts for the encryption certificate; the token decrypts.
    const fs::path encCert = store / "KEYS1" / "c1" / "enc.cer";
    Shell("openssl x509 -inform DER -in " + encCert.string() + " -pubkey -noout > " +
            (dir / "encpub.pem").string(),
        &status);
    // RSA needs the padding that the token's decrypt expects; SM2 encryption takes no padding
    // option.
    const std::string padding = algorithm == KeyAlgorithm::Rsa ? " -pkeyopt rsa_padding_mode:pkcs1" : "";
    // The text is encrypted directly, with no session key. In UTF-8 it has 6 * 3 + 1 + 10 = 29
    // bytes, and PKCS#1 v1.5 padding needs at least 11 more, so a longer text must still fit the
    // RSA modulus.
    Shell("openssl pkeyutl -encrypt -pubin -inkey " + (dir / "encpub.pem").string() + padding + " -in " +
            dataFile.string() + " -out " + (dir / "ct").string() + " 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    const std::string ct = ReadBytes(dir / "ct");
    const std::optional<Bytes> plain = token->decrypt("c1", CertUsage::Encryption, Bytes(ct.begin(), ct.end()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), text);
    // The signing key does not open what was made for the encryption key.
    EXPECT_FALSE(token->decrypt("c1", CertUsage::Signing, Bytes(ct.begin(), ct.end())) ==
                 std::optional<Bytes>(Bytes(text.begin(), text.end())));
  }
}

TEST(SoftTokenStore, ListsTokensBySerialAndRefusesDamagedOnes)
{
  TempDir dir;
  const fs::path store = dir / "store";
  // A store directory that does not exist is an ordinary empty store, not an error.
  EXPECT_TRUE(OpenSoftwareBackend(SoftwareOptions{store})->tokens().empty()) << "no store: no token";
  // Made in reverse order, so the sorted list below cannot come from the order of creation.
  MakeToken(store, RsaToken("BBB"));
  MakeToken(store, RsaToken("AAA"));
  fs::create_directories(store / "notatoken"); // no token.ini: ignored
  auto tokens = OpenSoftwareBackend(SoftwareOptions{store})->tokens();
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0]->serial(), "AAA");
  EXPECT_EQ(tokens[1]->serial(), "BBB");
  // Listing certificates needs no login. The signing certificate comes before the encryption one,
  // and other tests index them by that order.
  const auto certs = tokens[0]->certificates();
  ASSERT_EQ(certs.size(), 2u);
  EXPECT_EQ(certs[0].usage, CertUsage::Signing);
  EXPECT_EQ(certs[1].usage, CertUsage::Encryption);
  EXPECT_TRUE(certs[0].hasKey);
  EXPECT_EQ(certs[0].algorithm, KeyAlgorithm::Rsa);

  // A damaged certificate makes the token unreadable; a damaged head the whole store.
  WriteBytes(store / "AAA" / "c1" / "sign.cer", "garbage");
  EXPECT_THROW(OpenSoftwareBackend(SoftwareOptions{store})->tokens()[0]->certificates(), TokenError);
  // This token.ini has a serial and nothing else. A directory without the file is skipped, but one
  // whose file is incomplete makes tokens() throw, even though the head of AAA is still intact.
  WriteBytes(store / "BBB" / "token.ini", "[token]\nserial=BBB\n");
  EXPECT_THROW(OpenSoftwareBackend(SoftwareOptions{store})->tokens(), TokenError);
}

// One thing is wrong at a time and is put right before the next is broken, so each throw has a
// single cause.
TEST(SoftTokenStore, WriteRefusesAKeyOfAnotherCertificateAndBadNames)
{
  TempDir dir;
  const Bytes keyA = GenerateKey(KeyAlgorithm::Rsa);
  const Bytes keyB = GenerateKey(KeyAlgorithm::Rsa);
  CertRequest request;
  request.subjectDn = "CN=A,C=CN";
  request.usage = CertUsage::Signing;
  const Bytes certA = IssueCertificate(request, keyA);
  SoftTokenContents contents;
  contents.serial = "W1";
  contents.pin = "1234";
  // A low count keeps the derivation of keys from the PIN quick in tests.
  contents.iterations = 1000;
  // The certificate was issued for key A but is stored with key B; both are valid by themselves,
  // so only comparing them shows the mismatch.
  contents.containers.push_back({"c1", {SoftCertContents{CertUsage::Signing, certA, keyB}}});
  EXPECT_THROW(WriteSoftToken(dir / "store", contents), TokenError);
  // The refusal must come before anything is left under the token's name.
  EXPECT_FALSE(fs::exists(dir / "store" / "W1"));
  contents.containers[0].certs[0].keyPkcs8 = keyA;
  // Container names and serials become directory names, so a name that climbs out of the token or
  // contains a separator must be refused.
  contents.containers[0].name = "../evil";
  EXPECT_THROW(WriteSoftToken(dir / "store", contents), TokenError);
  contents.containers[0].name = "c1";
  contents.serial = "a/b";
  EXPECT_THROW(WriteSoftToken(dir / "store", contents), TokenError);
  contents.serial = "W1";
  // The same contents with every fault repaired are accepted, which shows that the throws came
  // from the faults and not from the rest of the data.
  EXPECT_NO_THROW(WriteSoftToken(dir / "store", contents));
  EXPECT_TRUE(fs::exists(dir / "store" / "W1" / "c1" / "sign.key"));
}

// [catoken] chooses the back-end, the store and the token.
TEST(CatokenSettings, BackendStoreAndTokenAreObeyed)
{
  TempDir dir;
  MakeToken(dir / "one", RsaToken("S1"));
  MakeToken(dir / "one", RsaToken("S2"));
  struct Row {
    std::string ini;
    // Whether a back-end is returned at all. A back-end without tokens is a different result from
    // a null one.
    bool present;
    std::vector<std::string> serials;
  };
  // In order: no backend key means software; its name is matched without regard to case and token=
  // narrows the list; an unknown serial or a missing store gives a back-end with no tokens; an
  // unknown back-end name gives null.
  const std::vector<Row> table = {
      {"[catoken]\nstore=" + (dir / "one").string() + "\n", true, {"S1", "S2"}},
      {"[catoken]\nbackend=Software\nstore=" + (dir / "one").string() + "\ntoken=S2\n", true, {"S2"}},
      {"[catoken]\nstore=" + (dir / "one").string() + "\ntoken=S9\n", true, {}},
      {"[catoken]\nstore=" + (dir / "none").string() + "\n", true, {}},
      {"[catoken]\nbackend=smartcard\nstore=" + (dir / "one").string() + "\n", false, {}},
  };
  for (const Row& row : table) {
    // Lives for one round of the loop, and its destructor puts CORVANE_CONFIG back before the next
    // row.
    ConfigFile config(dir.path(), row.ini);
    std::unique_ptr<TokenBackend> backend = OpenConfiguredBackend();
    ASSERT_EQ(backend != nullptr, row.present) << row.ini;
    if (!backend)
      continue;
    std::vector<std::string> serials;
    for (const auto& token : backend->tokens())
      serials.push_back(token->serial());
    EXPECT_EQ(serials, row.serials) << row.ini;
  }

  // The default store is under XDG_DATA_HOME, or ~/.local/share without it.
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  // Copied now because setenv and unsetenv may invalidate the pointer that getenv returned.
  // Afterwards oldXdg only tells whether the variable was set.
  const std::string savedXdg = oldXdg ? oldXdg : "";
  {
    ConfigFile config(dir.path(), "[catoken]\nbackend=software\n");
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    EXPECT_EQ(ReadCatokenSettings().store, dir / "xdg" / "corvane" / "catoken");
    MakeToken(dir / "xdg" / "corvane" / "catoken", RsaToken("XDG1"));
    auto tokens = OpenConfiguredBackend()->tokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0]->serial(), "XDG1");
    unsetenv("XDG_DATA_HOME");
    // Needs HOME to be set, since a path cannot be built from a null pointer.
    EXPECT_EQ(ReadCatokenSettings().store,
              fs::path(std::getenv("HOME")) / ".local" / "share" / "corvane" / "catoken");
  }
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (oldXdg)
    setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

// The catoken-make tool writes a token that the store lists and openssl reads.
TEST(CatokenMake, MakesATokenWithItsOwnCaAndFromFiles)
{
  TempDir dir;
  // Run from the build tree, so the tool must be built before this test.
  const std::string tool = (BuildDir() / "src" / "app" / "tools" / "catoken-make").string();
  int status = -1;
  // The subject and issuer are in single quotes to reach the tool as one argument each. Error
  // output is merged in, so the PIN check below covers both streams.
  const std::string out = Shell(tool + " --store " + (dir / "store").string() +
                                  " --serial SAMPLE1 --label 样例钥匙 --pin 11112222 --iterations 1000"
                                  " --make sm2 --subject 'CN=样例供应商,O=样例供应商有限公司,C=CN'"
                                  " --id 9100001 --issuer '" + std::string(kHncaIssuer) +
                                  "' --ca-out " + (dir / "ca").string() + " 2>&1",
                              &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("11112222"), std::string::npos) << "the PIN is printed";
  std::shared_ptr<Token> token = OnlyToken(dir / "store");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->label(), "样例钥匙");
  const auto certs = token->certificates();
  // One --make produces a pair, signing and encryption, in one container.
  ASSERT_EQ(certs.size(), 2u);
  EXPECT_EQ(certs[0].algorithm, KeyAlgorithm::Sm2);
  EXPECT_EQ(IssuerDn(certs[0].der), kHncaIssuer);
  EXPECT_EQ(SubjectDn(certs[1].der), "CN=样例供应商,O=样例供应商有限公司,C=CN");
  EXPECT_EQ(ExtensionText(certs[0].der, "1.2.156.112562.2.1.1.1"), "9100001");
  EXPECT_EQ(UsageFromKeyUsage(certs[1].der), CertUsage::Encryption);
  EXPECT_EQ(token->login("11112222"), LoginStatus::Ok);
  // Checks the chain against the CA certificate that the tool itself wrote through --ca-out.
  Shell("bash -c 'openssl x509 -inform DER -in " + (dir / "store" / "SAMPLE1" / "c1" / "sign.cer").string() +
          " -out " + (dir / "s.pem").string() + " && openssl verify -vfyopt distid:1234567812345678 -CAfile " +
          (dir / "ca" / "ca.pem").string() + " " + (dir / "s.pem").string() + "' >/dev/null 2>&1",
      &status);
  EXPECT_EQ(status, 0);

  // From files: the CA's own certificate and key as a signing-only container.
  const std::string out2 = Shell(tool + " --store " + (dir / "store").string() +
                                   " --serial FILES1 --pin 1234 --iterations 1000 --container box" +
                                   " --sign-cert " + (dir / "ca" / "ca.pem").string() + " --sign-key " +
                                   (dir / "ca" / "ca.key").string() + " 2>&1",
                               &status);
  ASSERT_EQ(status, 0) << out2;
  auto tokens = OpenSoftwareBackend(SoftwareOptions{dir / "store"})->tokens();
  // The second run adds to the store: SAMPLE1 is still there, and FILES1 sorts before it.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0]->serial(), "FILES1");
  // With only --sign-cert and --sign-key given, no encryption certificate is added.
  ASSERT_EQ(tokens[0]->certificates().size(), 1u);
  EXPECT_EQ(tokens[0]->certificates()[0].container, "box");
  // A key that is not the certificate's is refused.
  Shell(tool + " --store " + (dir / "store").string() + " --serial BAD1 --pin 1234 --container box --sign-cert " +
          (dir / "ca" / "ca.pem").string() + " --sign-key " + (dir / "k.none").string() + " 2>&1",
      &status);
  EXPECT_NE(status, 0);
  // A failed run must not leave a partly written token in the store.
  EXPECT_FALSE(fs::exists(dir / "store" / "BAD1"));
}

} // namespace

namespace {

// What the tokens log names the token and the file, never the PIN.
TEST(SoftTokenLog, NoPinInTheLog)
{
  TempDir dir;
  // The log path is relative; the log is looked for below prog, which is made the program
  // directory before logging starts.
  WriteBytes(dir / "prog" / "log4me.ini", "[log4me]\npath=logs\nlevel=info\n");
  SetProgramDirForTesting(dir / "prog");
  log4me::Start();
  TestToken contents = RsaToken("LOG1");
  contents.pin = "Secret#Pin#77";
  MakeToken(dir / "store", contents);
  EXPECT_EQ(OnlyToken(dir / "store")->login("Wrong#Pin#99"), LoginStatus::WrongPin);
  EXPECT_EQ(OnlyToken(dir / "store")->login("Secret#Pin#77"), LoginStatus::Ok);
  // A key that no longer opens under the PIN: logged, and the login fails.
  WriteBytes(dir / "store" / "LOG1" / "c1" / "enc.key", "damaged");
  // The PIN is right, so the answer is Failed and not WrongPin. One unreadable key file is enough
  // to fail the whole login.
  EXPECT_EQ(OnlyToken(dir / "store")->login("Secret#Pin#77"), LoginStatus::Failed);
  // Logging ends before the files are read and before the program directory is reset.
  log4me::Stop();
  SetProgramDirForTesting({});
  std::string log;
  // The whole tree is read, so the test does not depend on the log file's name. The settings file
  // is included but holds none of the texts searched for.
  for (const auto& entry : fs::recursive_directory_iterator(dir / "prog"))
    if (entry.is_regular_file())
      log += ReadBytes(entry.path());
  // Without this check an empty log would satisfy the two searches that follow.
  EXPECT_NE(log.find("LOG1"), std::string::npos) << "the log is not written at all";
  EXPECT_EQ(log.find("Secret#Pin#77"), std::string::npos);
  EXPECT_EQ(log.find("Wrong#Pin#99"), std::string::npos);
}

} // namespace
