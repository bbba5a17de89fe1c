// Bound tenders opened by the real open with the real binding plugged in as the program plugs
// it: the mobile endpoint the project's kinds choose is the only one asked, an EQB tender opens
// with its certificate and is refused with another, and no secret reaches the log.

#include "bindrig.h"

#include "support/fakemobileservice.h"
#include "support/quietopenhost.h"
#include "support/sampletender.h"
#include "testca.h"

#include "platform/zip/ziparchive.h"

#include "core/settings.h"

#include <sys/stat.h>

#include <cstdlib>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeMobileService;
using testing::FakePrompts;
using testing::LogRecord;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// PackTender encrypts with this and OpenRig opens with it by default, so both sides agree unless a
// test sets another archivePassword.
const std::string kPassword = "test-archive-password";

// The defaults describe an EQB tender bound to CERT-001; a test names just the kinds it wants to
// differ.
struct TenderKinds {
  std::string serverKeybz = "hcca_sm2";
  std::string gysKeybz = "eqb";
  std::string gysKeyid = "CERT-001";
};

// Packs a small bound tender into `archive`.
void PackTender(const fs::path& archive, const TenderKinds& kinds)
{
  // The tree is rebuilt for each call and removed at the end, so nothing but the archive is left
  // beside it.
  const fs::path tree = archive.parent_path() / "tree";
  fs::remove_all(tree);
  WriteBytes(tree / "filelist.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ANNEX><FILE WJM=\"ZB-1.xml\" "
                                    "NRMC=\"\" WJLB=\"1\"/></ANNEX>\n");
  // GYSMC and GysKeyid are the values the certificate is compared with. The AppSecret text is
  // distinctive so that a search of the log for "s3cret" would find a leak.
  WriteBytes(tree / "ZB-1.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROJECT><ID>P-1</ID><ZBBH>ZB-1</ZBBH><XMMC>采购</XMMC>"
             "<GYSBH>G-1</GYSBH><GYSMC>康达医疗</GYSMC><HASKEY>1</HASKEY><GysKeyid>" +
                 kinds.gysKeyid + "</GysKeyid><GysKeybz>" + kinds.gysKeybz + "</GysKeybz><DljgKeybz>bjca</DljgKeybz>"
                 "<ServerKeybz>" + kinds.serverKeybz + "</ServerKeybz><AppId>app-1</AppId>"
                 "<AppSecret>s3cret-of-the-app</AppSecret><InitInfo>init</InitInfo><PACKAGES><PACKAGE><ID>B1</ID>"
                 "<BBH>01</BBH><BMC>包</BMC><SFXY>0</SFXY></PACKAGE></PACKAGES><DIRECTORIES/><VERSION>"
                 "<EXE_VERSION>1.0.0.0</EXE_VERSION></VERSION></PROJECT>\n");
  WriteBytes(tree / "TBWorkList.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TBWORK><XMBH>P-1</XMBH><GYSBH>G-1</GYSBH></TBWORK>\n");
  ZipArchive zip;
  zip.password = kPassword;
  zip.baseDir = tree;
  // ASSERT_TRUE compiles only in a function returning void, so this helper's return type has to
  // stay void.
  ASSERT_TRUE(zip.addFiles(archive, {"filelist.xml", "ZB-1.xml", "TBWorkList.xml"}).ok());
  fs::remove_all(tree);
}

// Runs a real ProjectOpener against recorded prompts and log. Tests fill binding, endpoint and
// archivePassword first, because openFile and open build the opener from them; openAgain reuses
// that opener and its session.
struct OpenRig {
  TempDir dir;
  FakePrompts prompts;
  testing::QuietOpenHost host;
  ProjectSession session;
  LogRecord log;
  CertBindingServices binding;
  std::shared_ptr<mobilesign::MobileEndpoint> endpoint;
  std::vector<testing::PromptEvent> eventsBefore; // what the open showed before the check
  // Index into prompts.events taken when the check returns; entries from here on were shown after
  // it.
  std::size_t eventsAtEnd = 0;

  // Opens `file` as it is.
  void openFile(const fs::path& file)
  {
    fs::create_directories(dir / "tmp");
    makeOpener();
    prompts.files.push_back(file.string());
    opener->act_openfielExecute(OpenRequest{});
  }
  // Opens `kinds`' tender with the binding plugged in as the program plugs it.
  void open(const TenderKinds& kinds)
  {
    fs::create_directories(dir / "tmp");
    const fs::path file = dir / "tender.eps";
    PackTender(file, kinds);
    makeOpener();
    prompts.files.push_back(file.string());
    opener->act_openfielExecute(OpenRequest{});
  }
  // Chooses the same tender again with the same opener.
  void openAgain()
  {
    prompts.files.push_back((dir / "tender.eps").string());
    opener->act_openfielExecute(OpenRequest{});
  }
  // Has to run after the test has set up binding, since the check is made from it here. The
  // lambdas capture the rig, which therefore has to outlive the opener's use.
  void makeOpener()
  {
    OpenServices services;
    services.prompts = &prompts;
    services.tempDir = dir / "tmp";
    services.exeVersion = "1.2.0.0";
    services.archivePassword = archivePassword;
    services.readIdentifiers = [] { return model::PcIdentifiers{}; };
    services.logInfo = [this](std::string_view line) { log.add(line); };
    services.logError = services.logInfo;
    // Set before MakeCertificateBinding below, so that the check and the opener write to one log
    // and a single search covers both.
    binding.log = services.logInfo;
    // Wraps the real check to note the prompt events on either side of it and to count its runs.
    // The check itself is made once and kept in the lambda, so openAgain goes through the same
    // one.
    services.bindCertificate = [this, check = MakeCertificateBinding(binding)](BindingRequest& request) {
      eventsBefore = prompts.events;
      ++bindings;
      const BindingOutcome outcome = check(request);
      eventsAtEnd = prompts.events.size();
      return outcome;
    };
    // endpoint is looked up when the choice arrives, and it stays null in the tests that involve
    // no mobile service.
    services.selectMobileEndpoint = [this](const project::MobileEndpointChoice& choice) {
      if (endpoint)
        endpoint->Select(choice.KindWord());
    };
    opener = std::make_unique<ProjectOpener>(session, host, std::move(services));
  }
  // Declared after session, host, prompts and log, so it is destroyed before them.
  std::unique_ptr<ProjectOpener> opener;
  int bindings = 0;
  std::string archivePassword = kPassword;
};

// Both kinds of the tender can name a mobile endpoint. Each row opens a tender against two fake
// services and looks at which one was contacted.
TEST(BoundOpen, TheKindsChooseTheOnlyMobileEndpointAsked)
{
  struct Row {
    const char* serverKeybz;
    const char* gysKeybz;
    bool nmzzhlChosen; // the supplier's word comes last and wins
  };
  // Row one has nmzzhl from the server and zzhl from the supplier, so zzhl is asked; row two swaps
  // them. Row three has no mobile word from the server and shows that the supplier's word also
  // counts in capitals.
  const Row rows[] = {{"nmzzhl", "zzhl", false}, {"zzhl", "nmzzhl", true}, {"hcca_sm2", "NMZZHL", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.serverKeybz) + " / " + row.gysKeybz);
    FakeMobileService zzhl;
    FakeMobileService nmzzhl;
    // Both fakes answer alike, so a wrong choice would not fail the login; it shows up only in the
    // request counts below.
    for (FakeMobileService* fake : {&zzhl, &nmzzhl})
      fake->SetDefault("loginController/getQRCodeContent",
                       {200, FakeMobileService::Envelope("0", R"({"content":"QR","tid":"T"})")});
    OpenRig rig;
    // Shared by the service and the form callback: the form stores the login here and the service
    // works from the same object.
    auto state = std::make_shared<mobilesign::MobileServiceState>();
    rig.binding.mobileService = std::make_shared<mobilesign::MobileService>(
        state, [&rig](std::string_view line) { rig.log.add(line); }, "PLAT", mobilesign::HttpTimeouts{1000ms, 2000ms});
    rig.endpoint = std::make_shared<mobilesign::MobileEndpoint>(zzhl.BaseAddress(), nmzzhl.BaseAddress());
    rig.binding.mobileEndpoint = rig.endpoint;
    // Keeps any waiting in the check to about a millisecond per step, whatever step it asks for.
    rig.binding.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); };
    // Runs the work on the calling thread, so it has finished before startThread returns and the
    // result does not depend on timing.
    rig.binding.startThread = [](std::function<void()> work) { work(); };
    // Stands in for a user scanning the code: it stores a finished login at once. The legalName
    // equals the GYSMC written by PackTender.
    rig.binding.showQRCodeForm = [state](int, const std::string&, const std::string&) {
      state->Update([](mobilesign::MobileServiceState::Values& v) {
        v.LoginInfo = nlohmann::json{{"legalName", "康达医疗"}, {"loginUserType", "01"}, {"accessToken", "tok-9"}};
      });
    };
    rig.open(TenderKinds{row.serverKeybz, row.gysKeybz, "CERT-001"});
    EXPECT_TRUE(rig.session.ProjectOpened);
    // The code is 8 for either endpoint, so it cannot tell them apart; the counts below do.
    EXPECT_EQ(rig.session.SupplierCaCode, 8);
    const FakeMobileService& chosen = row.nmzzhlChosen ? nmzzhl : zzhl;
    const FakeMobileService& other = row.nmzzhlChosen ? zzhl : nmzzhl;
    EXPECT_EQ(chosen.Hits("loginController/getQRCodeContent"), 1u);
    // Looks at all requests and not just the QR call, so a stray request of another kind to the
    // unchosen service fails too.
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_FALSE(rig.log.mentions("tok-9"));
  }
}

// The two rows differ in the certificate id alone, so the outcome can be traced to it.
TEST(BoundOpen, AnEqbTenderOpensWithItsCertificateAndIsRefusedWithAnother)
{
  struct Row {
    const char* name;
    const char* qmsn;
    bool opened;
  };
  const Row rows[] = {{"its certificate", "CERT-001", true}, {"another certificate", "CERT-999", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenRig rig;
    // The variable is set before the open because the fake program finds its control folder
    // through the environment it inherits.
    TempDir control;
    ::setenv("FAKE_WISTORAL_DIR", control.path().c_str(), 1);
    // The name deliberately differs from the tender's GYSMC, leaving the id to decide: CERT-001
    // equals the tender's GysKeyid and passes, CERT-999 does not.
    WriteBytes(control / "reply",
               std::string(R"({"bz":"1","nr":[{"caInfo":{"qmname":"别家","qmsn":")") + row.qmsn + "\"}}]}");
    rig.binding.wistoralFile = CORVANE_FAKE_WISTORAL;
    rig.open(TenderKinds{});
    ::unsetenv("FAKE_WISTORAL_DIR");
    EXPECT_EQ(rig.session.ProjectOpened, row.opened);
    EXPECT_EQ(static_cast<bool>(rig.session.CurProject), row.opened);
    // The open hid its wait box before the check and showed it again only after a pass.
    ASSERT_FALSE(rig.eventsBefore.empty());
    EXPECT_EQ(rig.eventsBefore.back().kind, "hideWait");
    bool shownAfter = false;
    // Starts at the first event after the check, so a wait box shown earlier in the open is not
    // counted.
    for (std::size_t i = rig.eventsAtEnd; i < rig.prompts.events.size(); ++i)
      shownAfter = shownAfter || rig.prompts.events[i].kind == "waitBox";
    EXPECT_EQ(shownAfter, row.opened);
    if (!row.opened) {
      ASSERT_FALSE(rig.prompts.of("message").empty());
      EXPECT_EQ(rig.prompts.of("message").back().text,
                "您所使用的数字证书名称为：别家与下载本招标文件的供应商名称不一致,不能打开此文件！");
    }
    // The fake keeps the input it was given. Finding the secret there proves it took part in the
    // exchange, which gives the log check below its meaning.
    EXPECT_NE(ReadBytes(control / "input").find("s3cret-of-the-app"), std::string::npos);
    EXPECT_FALSE(rig.log.mentions("s3cret"));
  }
}

// A failed check must leave no trace in the session that would make a second choice of the file
// look like a repeat.
TEST(BoundOpen, AfterNoUsableSzcaCertificateTheSameTenderCanBeChosenAgain)
{
  OpenRig rig;
  // A key whose only certificate cannot be read: no usable certificate.
  struct NoUsableKey : catoken::SzcaUKey {
    // Matches the GysKeyid of the tender opened below, so a wrong serial cannot be the reason for
    // the refusal.
    std::string GetSerialNumber() override { return "SZ01"; }
    std::string GetName() override { return "key"; }
    bool IsLogin() override { return false; }
    bool Login(const std::string&) override { return false; }
    int GetCertificateCount() override { return 1; }
    // One certificate is reported but its data does not parse, which differs from a key that
    // reports none.
    std::string GetCertificateData(int) override { return "not a certificate"; }
    std::string SignData(const std::string&, int) override { return {}; }
    std::string DecryptEnvelope(const std::string&) override { return {}; }
  };
  struct OneKeyEngine : catoken::SzcaUKeyEngine {
    int GetUKeyCount() override { return 1; }
    std::shared_ptr<catoken::SzcaUKey> GetUKey(int) override { return std::make_shared<NoUsableKey>(); }
  };
  rig.binding.makeSzcaEngine = [] { return std::make_unique<OneKeyEngine>(); };
  rig.open(TenderKinds{"hcca_sm2", "szca", "SZ01"});
  EXPECT_FALSE(rig.session.ProjectOpened);
  EXPECT_EQ(rig.bindings, 1);
  ASSERT_FALSE(rig.prompts.of("message").empty());
  EXPECT_EQ(rig.prompts.of("message").back().text, "没有检测到CA，请确认CA是否已经插入到电脑上！！！");
  EXPECT_EQ(rig.prompts.of("message").back().caption, "提示");

  // Same opener and session as before; only the file choice is queued again.
  rig.openAgain();
  EXPECT_EQ(rig.bindings, 2) << "the tender is opened afresh, not taken for the open one";
  // The prompts collect the messages of both opens, so this covers the first and the second.
  for (const auto& message : rig.prompts.of("message"))
    EXPECT_NE(message.text, "文件已经打开！");
}

// The certificate dialog answering with the first entry and a PIN.
class FirstEntryDialog : public catoken::CertDialog {
public:
  explicit FirstEntryDialog(std::string pin) : pin_(std::move(pin)) {}
  // Takes the text before the first "&&&" as the chosen id: "A&&&B" gives "A". Without a separator
  // find returns npos and substr gives the whole list.
  catoken::CertDialogAnswer choose(const std::string& list) override
  {
    ++shown;
    catoken::CertDialogAnswer answer;
    answer.seleButton = 1;
    answer.userCertID = list.substr(0, list.find("&&&"));
    answer.certPW = pin_;
    return answer;
  }
  int shown = 0;

private:
  std::string pin_;
};

// Uses the generated sample with its own token store, then with a second store holding a
// certificate for another supplier.
TEST(BoundOpen, TheBoundSampleOpensWithItsTokenAndIsRefusedWithAnother)
{
  TempDir sample;
  ASSERT_TRUE(testing::MakeSampleTender(sample.path()));
  const fs::path bound = sample / "bound";
  const std::string ini = ReadBytes(bound / "corvane.ini");
  EXPECT_EQ(ini, "[catoken]\nbackend=software\nstore=" + (bound / "catoken").string() + "\n");
  std::string pin = ReadBytes(bound / "pin.txt");
  // Six characters of PIN and one trailing byte, which pop_back drops so that the dialog returns
  // the bare PIN.
  ASSERT_EQ(pin.size(), 7u);
  pin.pop_back();
  struct stat st {};
  ASSERT_EQ(::stat((bound / "pin.txt").c_str(), &st), 0);
  // The mask leaves the permission bits only; 0600 means the owner alone can read or write the PIN
  // file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another supplier's token of the same kind.
  const fs::path otherStore = sample / "other-store";
  {
    const testing::TestCa ca(testing::TestCa::BjcaName());
    testing::TestCertRequest wanted;
    wanted.subject = {{"C", "CN"}, {"CN", "别家公司"}};
    // This id comes back in the expected refusal message, which shows that the check read it from
    // the certificate.
    wanted.extensions["1.2.156.112562.2.1.1.1"] = "OTHER-01";
    // Made with the sample's PIN, so the dialog's answer suits both tokens and the refusal comes
    // from the certificate, not from a wrong PIN.
    testing::WriteTestToken(otherStore, "OTHER01", "别家", pin, "c1", {ca.Issue(wanted)});
  }
  struct Row {
    const char* name;
    fs::path store;
    bool opened;
  };
  const Row rows[] = {{"its token", bound / "catoken", true}, {"another token", otherStore, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenRig rig;
    // The sample does not come from PackTender, so the rig's default test password is replaced
    // before the opener is built.
    rig.archivePassword = ArchivePassword();
    const fs::path store = row.store;
    // The store path is captured by value, so the callback does not depend on the loop's locals.
    rig.binding.tokenBackend = [store] {
      return std::shared_ptr<catoken::TokenBackend>(catoken::OpenSoftwareBackend({store}));
    };
    auto dialog = std::make_shared<FirstEntryDialog>(pin);
    rig.binding.certDialog = dialog;
    rig.openFile(bound / "HNZC2026-0158.eps");
    // Exactly one dialog in both rows: a mismatch ends the open and does not ask for another
    // certificate.
    EXPECT_EQ(dialog->shown, 1);
    EXPECT_EQ(rig.session.ProjectOpened, row.opened);
    if (row.opened) {
      // The container name joins token serial and certificate id with a slash; the id alone is
      // expected in BjcaCertId.
      EXPECT_EQ(rig.session.BjcaContainerName, "SAMPLE01/CORVANE-SAMPLE-01");
      EXPECT_EQ(rig.session.BjcaCertId, "CORVANE-SAMPLE-01");
      // After a pass the session keeps the PIN; after a refusal, checked below, it must be empty.
      EXPECT_EQ(rig.session.BjcaPin, pin);
      EXPECT_TRUE(rig.prompts.of("message").empty());
    } else {
      ASSERT_FALSE(rig.prompts.of("message").empty());
      EXPECT_EQ(rig.prompts.of("message").back().text,
                "您所使用的数字证书编号为：OTHER-01与下载本招标文件的证书编号不一致,不能打开此文件！");
      EXPECT_TRUE(rig.session.BjcaPin.empty());
    }
    EXPECT_FALSE(rig.log.mentions(pin)) << "the PIN never reaches the log";
  }
}

} // namespace
} // namespace corvane
