// The encryption server through the registry, as Corvane creates it: registration by the
// installer's tool, creation by class id and ProgID, what an unregistered or untrusted server
// reads as, the members' edge cases, the error convention, the apartment rule, and release
// and unload.
#include "lumerinclient/seltaneclient.h"

#include "lumerin/tseltane.h"
#include "platform/com/registry.h"

#include "support/fakeprompts.h"
#include "../lumerin/dialogs.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::lumerin;
using com::HRESULT;

namespace {

// Gives the command's exit status, or -1 if the shell could not be run or did not exit normally.
int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// RTLD_NOLOAD never loads the library; it gives a handle only if the library is already in this
// process. That handle counts as a reference, so it is closed again: otherwise asking would itself
// keep the library loaded and the check after release would fail.
bool LoadedAnywhere() {
  void* handle = dlopen(LUMERIN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Sets up an empty registry and an empty token store for each test but registers nothing, so a
// test can look at the unregistered state first and call Comreg when it is ready.
class Seltane : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/seltanetest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    chmod(base_.c_str(), 0755);
    setenv("CORVANE_COM_REGISTRY", (base_ / "registry").c_str(), 1);
    // An empty token store: no key of any kind is found.
    fs::create_directories(base_ / "store");
    std::ofstream(base_ / "corvane.ini") << "[catoken]\r\nbackend=software\r\nstore=" << (base_ / "store").string() << "\r\n";
    setenv("CORVANE_CONFIG", (base_ / "corvane.ini").c_str(), 1);
    temp_ = base_ / "T";
    fs::create_directories(temp_);
  }
  void TearDown() override {
    com::CoFreeUnusedLibraries();
    unsetenv("CORVANE_COM_REGISTRY");
    unsetenv("CORVANE_CONFIG");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // Drops the tool's output and returns its exit status. It writes to the test's own registry
  // because it inherits the variable set in SetUp.
  static int Comreg(const std::string& arguments) {
    return RunShell(std::string(COMREG_PROGRAM) + " " + arguments + " >/dev/null 2>&1");
  }
  // The HRESULT of creating the client, S_OK when it was made.
  HRESULT CreateFails() {
    try {
      // The client lives only until the return, so a successful probe keeps no object alive.
      SeltaneClient client(prompts_, dialog_);
      return com::S_OK;
    } catch (const SeltaneError& e) {
      return e.hr();
    }
  }
  fs::path base_, temp_;
  corvane::testing::FakePrompts prompts_;
  corvane::testing::ScriptedDialog dialog_;
};

TEST_F(Seltane, RegisteredByTheInstallerToolItIsCreatedByClassIdAndProgId) {
  EXPECT_EQ(CreateFails(), com::REGDB_E_CLASSNOTREG);
  ASSERT_EQ(Comreg(LUMERIN_LIBRARY), 0);
  // The registry is a folder tree: a class is one JSON file named by its class id in braces.
  const fs::path classFile = base_ / "registry" / "CLSID" / "{94EFE25F-F64C-4328-BAB7-79AFE407D516}.json";
  ASSERT_TRUE(fs::exists(classFile));
  const std::string text = ReadAll(classFile);
  EXPECT_NE(text.find("\"Lumerin.Seltane\""), std::string::npos);
  EXPECT_NE(text.find("{8BAE1807-5815-40D8-BAE9-8714F8777846}"), std::string::npos);
  EXPECT_NE(text.find("\"Apartment\""), std::string::npos);
  // The registry holds the resolved full path, so the comparison has to resolve the build's path
  // as well.
  EXPECT_NE(text.find(fs::canonical(LUMERIN_LIBRARY).string()), std::string::npos);

  com::Guid byProgId;
  ASSERT_EQ(com::CLSIDFromProgID("Lumerin.Seltane", &byProgId), com::S_OK);
  EXPECT_EQ(byProgId, CLSID_Seltane);
  {
    SeltaneClient client(prompts_, dialog_);
    client.setGYSMC("河南建设有限公司");
    EXPECT_EQ(client.GYSMC(), "河南建设有限公司");
    EXPECT_TRUE(LoadedAnywhere());
  }
  // Release lets the library go.
  EXPECT_FALSE(LoadedAnywhere());

  // Unregistering must remove both ways in, the class file and the ProgID; the lines below try
  // each.
  ASSERT_EQ(Comreg(std::string(LUMERIN_LIBRARY) + " -u"), 0);
  EXPECT_FALSE(fs::exists(classFile));
  EXPECT_EQ(CreateFails(), com::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(com::CLSIDFromProgID("Lumerin.Seltane", &byProgId), com::CO_E_CLASSSTRING);
  // A wrong call and a library that is none.
  EXPECT_EQ(Comreg(""), 2);
  // A file that is no library gives 1, which tells it from the 2 of a call without arguments.
  EXPECT_EQ(Comreg((base_ / "corvane.ini").string()), 1);
}

TEST_F(Seltane, ARegistryOrLibraryOthersMayWriteIsNotRegistered) {
  const fs::path lib = base_ / "lib";
  fs::create_directories(lib);
  chmod(lib.c_str(), 0755);
  // The modes are changed on a copy, so the built library that other tests load stays as it is.
  fs::copy_file(LUMERIN_LIBRARY, lib / "liblumerin.so");
  ASSERT_EQ(Comreg((lib / "liblumerin.so").string()), 0);
  EXPECT_EQ(CreateFails(), com::S_OK);
  // The registration itself is not touched: creation looks at the modes each time, and 0775,
  // writable for the group, is enough for the class to read as not registered.
  chmod((lib / "liblumerin.so").c_str(), 0775);
  EXPECT_EQ(CreateFails(), com::REGDB_E_CLASSNOTREG);
  // Each mode is put back before the next is changed, so only one thing is wrong at a time; the
  // S_OK at the end shows that the modes alone decided.
  chmod((lib / "liblumerin.so").c_str(), 0755);
  chmod((base_ / "registry").c_str(), 0777);
  EXPECT_EQ(CreateFails(), com::REGDB_E_CLASSNOTREG);
  chmod((base_ / "registry").c_str(), 0755);
  EXPECT_EQ(CreateFails(), com::S_OK);
}

// The members' answers as the interface's table gives them, through the real library.
TEST_F(Seltane, MembersAnswerAsTheInterfaceSays) {
  ASSERT_EQ(Comreg(LUMERIN_LIBRARY), 0);
  SeltaneClient client(prompts_, dialog_);
  EXPECT_EQ(client.Init(3), -1);
  EXPECT_EQ(client.UnInit(-1), -1);
  EXPECT_EQ(client.UnInit(2), -1);
  EXPECT_EQ(client.UnInit(12), -1);
  client.setGYSMC("甲");
  // Kind 10 leaves the supplier's name alone whatever its arguments are, while kind 12 takes its
  // first argument as the new name.
  client.SetInfo(10, "乙", "pin", "丙", "丁", "戊");
  EXPECT_EQ(client.GYSMC(), "甲");
  client.SetInfo(12, "乙");
  EXPECT_EQ(client.GYSMC(), "乙");
  EXPECT_EQ(client.SignFile((base_ / "corvane.ini").string(), 1), "");
  EXPECT_EQ(client.SignFile((base_ / "corvane.ini").string(), 2), ""); // adapter not ready
  // The name reads back whole, with or without slashes; how it is divided shows only in the
  // object's state, which a later test looks at.
  for (const char* name : {"a/b/c", "abc", ""}) {
    client.setContainerName(name);
    EXPECT_EQ(client.ContainerName(), name);
  }
  EXPECT_EQ(client.keyId(), "");
  EXPECT_EQ(client.isLogined(), 0);
  EXPECT_FALSE(client.GXCA_isOK());
  // The setter is accepted but keeps nothing, so the name reads back empty.
  client.setGXCA_ContainerName("x");
  EXPECT_EQ(client.GXCA_ContainerName(), "");
  EXPECT_EQ(client.UsbKeyStatus(), 0);
  EXPECT_EQ(client.DestroyOcx(5), 0);
  client.setKEY32("K");
  EXPECT_EQ(client.KEY32(), "K");
  client.setSFQM("1");
  EXPECT_EQ(client.SFQM(), "1");
  client.setGysKeyID("id");
  EXPECT_EQ(client.GysKeyID(), "id");
  client.setMACHINE_CODE("m");
  EXPECT_EQ(client.MACHINE_CODE(), "m");
  client.setKHDVERSION("1.0.0.0");
  EXPECT_EQ(client.KHDVERSION(), "1.0.0.0");
  EXPECT_FALSE(client.isOK());
  // The flag takes whatever it is given, although no adapter was made here. It is set back below
  // so that the rest of the test runs with an object that is not ready.
  client.setIsOK(true);
  EXPECT_TRUE(client.isOK());
  client.setIsOK(false);

  // A variant outside 10 to 14 is 99 and touches no file.
  const fs::path fname = base_ / "bid.zip", encfname = base_ / "bid.enc";
  std::ofstream(fname) << "bid";
  std::ofstream(encfname) << "old";
  client.setProjectTempPath(temp_.string());
  // The values next to the accepted range, 9 and 15, and also 0 and -1.
  for (int bz : {0, 15, -1, 9}) {
    SCOPED_TRACE(bz);
    client.EncFile(fname.string(), encfname.string(), "", bz);
    EXPECT_EQ(client.ErrCode(), 99);
    EXPECT_TRUE(fs::is_empty(temp_));
    EXPECT_EQ(ReadAll(encfname), "old");
  }

  // Late binding is refused; a null result is E_POINTER.
  unsigned count = 0;
  // These calls go to the interface itself, which returns the HRESULT; the client turns a failed
  // one into a SeltaneError.
  EXPECT_EQ(client.get()->GetTypeInfoCount(&count), com::E_NOTIMPL);
  EXPECT_EQ(client.get()->get_ErrCode(nullptr), com::E_POINTER);
  EXPECT_EQ(client.get()->Init(2, nullptr), com::E_POINTER);
}

// A failure inside a member reaches the client as its code with the object's text.
TEST_F(Seltane, FailuresReachTheClientWithTheirText) {
  ASSERT_EQ(Comreg(LUMERIN_LIBRARY), 0);
  SeltaneClient client(prompts_, dialog_);
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* text;
  } rows[] = {
      {"SetInfo 13 before Init 13", [&] { client.SetInfo(13, "serial", "pin", "name"); }, "Init 13"},
      {"BJCALogin marked ready without a control", [&] {
         // The flag stays set for the next row, whose SignFile relies on it, so the order of these
         // two rows matters.
         client.setIsOK(true);
         client.BJCALogin("container", "123456");
       }, "never made"},
      {"SignFile marked ready without a control", [&] { client.SignFile("/nonexistent", 2); }, "never made"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      row.call();
      // Reached only if the call returned normally, which is itself a failure of the row.
      ADD_FAILURE() << "no failure";
    } catch (const SeltaneError& e) {
      EXPECT_EQ(e.hr(), com::E_FAIL);
      EXPECT_NE(std::string(e.what()).find(row.text), std::string::npos) << e.what();
    }
  }
  // The object goes on answering.
  client.setIsOK(false);
  // With the flag cleared, the same call that threw above answers false.
  EXPECT_FALSE(client.BJCALogin("container", "123456"));
}

TEST_F(Seltane, ACallFromAnotherThreadIsRefusedAndChangesNothing) {
  ASSERT_EQ(Comreg(LUMERIN_LIBRARY), 0);
  SeltaneClient client(prompts_, dialog_);
  client.setGYSMC("甲");
  // Both start as S_OK, so a call that never happened could not pass for a refusal.
  HRESULT put = com::S_OK, get = com::S_OK;
  std::thread other([&] {
    // The raw interface is used because the client would throw, and an exception that leaves a
    // thread's function ends the process.
    put = client.get()->put_GYSMC("乙");
    std::string value;
    get = client.get()->get_GYSMC(&value);
  });
  // The results are read only after the join, which also orders the other thread's writes before
  // the checks.
  other.join();
  EXPECT_EQ(put, com::RPC_E_WRONG_THREAD);
  EXPECT_EQ(get, com::RPC_E_WRONG_THREAD);
  EXPECT_EQ(client.GYSMC(), "甲");
}

// The object's state behind the interface, in this process's own copy of the logic.
TEST(TSeltaneState, ContainerNameGivesTheKeyIdentifierAndUnInitWipesSecrets) {
  com::ComPtr<ISeltane> object = com::ComPtr<ISeltane>::attach(new TSeltane);
  // The object is made here directly, without registry or library, so the cast to its class is
  // valid and its fields can be read.
  auto& state = static_cast<TSeltane&>(*object.get());
  struct Row {
    const char* name;
    const char* id;
  } rows[] = {{"a/b/c", "b/c"}, {"abc", "abc"}, {"/x", "x"}};
  // idPart is what follows the first slash: a/b/c gives b/c and /x gives x. Without a slash it is
  // the whole name.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(object->put_ContainerName(row.name), com::S_OK);
    EXPECT_EQ(state.BJCA.containerName, row.name);
    EXPECT_EQ(state.BJCA.idPart, row.id);
  }
  ASSERT_EQ(object->put_pinPWD("123456"), com::S_OK);
  ASSERT_EQ(object->put_KEY32("K"), com::S_OK);
  ASSERT_EQ(object->SetInfo(55, "", "", "{\"KEY\":\"x\"}", "", ""), com::S_OK);
  ASSERT_EQ(object->SetInfo(56, "", "", "pub", "org", "sn"), com::S_OK);
  EXPECT_EQ(state.KeyShareText, "{\"KEY\":\"x\"}");
  // The three fields are joined into one text: pub, org and sn must each have reached its own
  // field in this order.
  EXPECT_EQ(state.PUBKEY + state.ORGTYPE + state.CERTSN, "puborgsn");
  int result = 0;
  // Variant 12 was never initialised, yet the secrets are wiped. The HRESULT says that the call
  // was carried out; the -1 is the member's own answer.
  ASSERT_EQ(object->UnInit(12, &result), com::S_OK);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(state.pinPWD, "");
  EXPECT_EQ(state.KEY32, "");
  EXPECT_EQ(state.KeyShareText, "");
  // The wipe stops at secrets: the public certificate text is kept.
  EXPECT_EQ(state.PUBKEY, "pub");
}

} // namespace

namespace {

// The adapters' boxes reach the client's prompt port; without a site they go to the log and
// the object still answers.
TEST_F(Seltane, TheAdaptersReachThePersonThroughTheSite) {
  ASSERT_EQ(Comreg(LUMERIN_LIBRARY), 0);
  {
    SeltaneClient client(prompts_, dialog_);
    EXPECT_EQ(client.Init(13), 1); // the key engine answers; the store holds no key
    // Kind 13 takes the supplier's name from its fourth argument, where kind 12 takes it from the
    // second, and the name is stored although no key is found.
    client.SetInfo(13, "serial", "123456", "供应商");
    EXPECT_EQ(client.GYSMC(), "供应商");
    EXPECT_FALSE(prompts_.shownTexts().empty());
    EXPECT_EQ(client.UnInit(13), -1);
  }
  // An object made without the client has no site, so there is no prompt port to reach; Init and
  // SetInfo must answer all the same.
  com::ComPtr<ISeltane> bare = com::ComPtr<ISeltane>::attach(new TSeltane);
  int result = 0;
  ASSERT_EQ(bare->Init(13, &result), com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(bare->SetInfo(13, "serial", "123456", "供应商", "", ""), com::S_OK);
}

} // namespace
