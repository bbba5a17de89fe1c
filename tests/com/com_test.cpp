// The object model through a real server library: registration files, loading by class id and
// ProgID, what an untrusted registry or library reads as, the error convention across the
// library boundary, and release and unload by the module's counts.
#include "platform/com/com.h"
#include "platform/com/registry.h"

#include "tally.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace corvane::com;
using namespace tally;

namespace {

// A file that is missing or can't be opened gives an empty string. The JSON parser then throws on
// it, which fails the test at the read.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private registry folder for one test, and the test server registered in it by its own
// DllRegisterServer.
class ComRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name back into its argument, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/comtest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    // mkdtemp creates the folder with mode 0700. It is opened for reading but not for writing by
    // others, so a case that expects refusal has to spoil something itself.
    chmod(base_.c_str(), 0755);
    // The registry folder is only named here. Registration creates it, or a test that needs a
    // particular mode on it does.
    root_ = base_ / "registry";
    // The environment belongs to the whole process, so the server library loaded into it registers
    // in the same private folder that the test's own lookups read.
    setenv("CORVANE_COM_REGISTRY", root_.c_str(), 1);
  }
  void TearDown() override {
    // Unused libraries go first, while the files they were loaded from still exist. The removal
    // below takes an error code, so a failed cleanup doesn't throw.
    CoFreeUnusedLibraries();
    unsetenv("CORVANE_COM_REGISTRY");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // Calls one of the server's entry points with the library loaded only for that call.
  static HRESULT CallServer(const char* entry) {
    void* handle = dlopen(TALLY_SERVER, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return CO_E_DLLNOTFOUND;
    // DllUnregisterServer is called through this type too, since both entry points take no
    // arguments and return an HRESULT.
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
    // The result is taken before dlclose, because the function's code may be unmapped after it.
    const HRESULT hr = fn ? fn() : CO_E_ERRORINDLL;
    dlclose(handle);
    return hr;
  }
  // The code goes out through hr and the object comes back as the return value, so a test can
  // check that a failure also leaves the pointer empty.
  static ComPtr<ITally> Create(HRESULT* hr) {
    ComPtr<ITally> tally;
    *hr = CoCreateInstance(CLSID_Tally, nullptr, IID_ITally, tally.put());
    return tally;
  }
  fs::path base_, root_;
};

// The refused rows are near misses: no braces, one digit short, one too many, a dash moved at the
// right total length, a digit outside hex, and a plus in place of a dash.
TEST(Guid, ParsesTheBracedFormOnlyAndFormatsInUpperCase) {
  struct Row {
    const char* text;
    bool valid;
  } rows[] = {
      {"{94EFE25F-F64C-4328-BAB7-79AFE407D516}", true},
      {"{94efe25f-f64c-4328-bab7-79afe407d516}", true},
      {"94EFE25F-F64C-4328-BAB7-79AFE407D516", false},
      {"{94EFE25F-F64C-4328-BAB7-79AFE407D51}", false},
      {"{94EFE25F-F64C-4328-BAB7-79AFE407D5161}", false},
      {"{94EFE25FF-64C-4328-BAB7-79AFE407D516}", false},
      {"{94EFE25F-F64C-4328-BAB7-79AFE407D51G}", false},
      {"{94EFE25F-F64C-4328-BAB7+79AFE407D516}", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto guid = ParseGuid(row.text);
    ASSERT_EQ(guid.has_value(), row.valid);
    if (guid) {
      // Both valid rows, upper and lower case, have to give the same upper-case text.
      EXPECT_EQ(GuidText(*guid), "{94EFE25F-F64C-4328-BAB7-79AFE407D516}");
    }
  }
  const auto parsed = ParseGuid("{94EFE25F-F64C-4328-BAB7-79AFE407D516}");
  ASSERT_TRUE(parsed);
  // The fields follow the order of the text. The first eight digits are data1, and data4 holds the
  // last sixteen, so it starts with BA and ends with 16.
  EXPECT_EQ(parsed->data1, 0x94EFE25Fu);
  EXPECT_EQ(parsed->data2, 0xF64C);
  EXPECT_EQ(parsed->data3, 0x4328);
  EXPECT_EQ(parsed->data4[0], 0xBA);
  EXPECT_EQ(parsed->data4[7], 0x16);
  // Leading zeros must survive formatting, or the text would no longer have its fixed width.
  EXPECT_EQ(GuidText(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(HResultText(REGDB_E_CLASSNOTREG), "0x80040154");
}

TEST_F(ComRegistry, RegisterWritesTheClassAndProgIdFilesAndCreationFindsThem) {
  HRESULT hr = S_OK;
  EXPECT_EQ(Create(&hr).get(), nullptr);
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  Guid found;
  EXPECT_EQ(CLSIDFromProgID(kProgId, &found), CO_E_CLASSSTRING);

  ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
  const auto entry = nlohmann::json::parse(ReadAll(root_ / "CLSID" / (GuidText(CLSID_Tally) + ".json")));
  // The server finds its own path at run time, so the expected path is made canonical before the
  // two are compared.
  EXPECT_EQ(entry.at("InprocServer32").get<std::string>(), fs::canonical(TALLY_SERVER).string());
  EXPECT_EQ(entry.at("ThreadingModel"), "Apartment");
  EXPECT_EQ(entry.at("ProgID"), kProgId);
  EXPECT_EQ(entry.at("TypeLib"), GuidText(LIBID_Tally));
  EXPECT_EQ(entry.at("Version"), "1.0");
  const auto prog = nlohmann::json::parse(ReadAll(root_ / "ProgID" / (std::string(kProgId) + ".json")));
  EXPECT_EQ(prog.at("CLSID"), GuidText(CLSID_Tally));

  ASSERT_EQ(CLSIDFromProgID(kProgId, &found), S_OK);
  EXPECT_EQ(found, CLSID_Tally);
  ComPtr<ITally> tally = Create(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_TRUE(tally);
  int total = 0;
  ASSERT_EQ(tally->Add(5, &total), S_OK);
  EXPECT_EQ(total, 5);
  // Multi-instance: every creation is a new object.
  ComPtr<ITally> other = Create(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(other->Add(2, &total), S_OK);
  EXPECT_EQ(total, 2);
  // Both objects are alive here, so different addresses prove two objects and not one address used
  // twice.
  EXPECT_NE(static_cast<void*>(other.get()), static_cast<void*>(tally.get()));

  // An interface the class lacks, and a ProgID that is a path.
  void* none = reinterpret_cast<void*>(1);
  // The pointer starts as a non-null marker, so the null check after this call proves that the
  // failed creation cleared it.
  EXPECT_EQ(CoCreateInstance(CLSID_Tally, nullptr, IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // Joined to the ProgID folder, this name would lead to a file in the CLSID folder, so it has to
  // be refused as a name.
  EXPECT_EQ(CLSIDFromProgID("../CLSID/x", &found), CO_E_CLASSSTRING);
  tally.reset();
  other.reset();

  ASSERT_EQ(CallServer("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(fs::exists(root_ / "CLSID" / (GuidText(CLSID_Tally) + ".json")));
  EXPECT_FALSE(fs::exists(root_ / "ProgID" / (std::string(kProgId) + ".json")));
  // Nothing has asked for unused libraries to be freed since the objects went, yet creation must
  // fail as soon as the class file is gone.
  EXPECT_EQ(Create(&hr).get(), nullptr);
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID(kProgId, &found), CO_E_CLASSSTRING);
  // Unregistering what is not there is no failure.
  EXPECT_EQ(CallServer("DllUnregisterServer"), S_OK);
}

// The registry's files decide which code runs: any of them, or the library, open to another
// writer reads as not registered.
TEST_F(ComRegistry, AnUntrustedRegistryOrLibraryReadsAsNotRegistered) {
  // The cases damage a copy of the library in this folder, never the built server that the other
  // tests load.
  const fs::path libFolder = base_ / "lib";
  struct Row {
    const char* name;
    // Each row changes one thing after a good registration. The first row changes nothing and
    // shows that the setup itself works, so a refusal in a later row comes from its own change.
    std::function<void(const fs::path& classFile, const fs::path& library)> spoil;
    HRESULT expected;
  } rows[] = {
      {"as registered", [](const fs::path&, const fs::path&) {}, S_OK},
      {"registry folder writable by the group", [&](auto&, auto&) { chmod(root_.c_str(), 0775); }, REGDB_E_CLASSNOTREG},
      {"class folder writable by all", [&](auto&, auto&) { chmod((root_ / "CLSID").c_str(), 0757); }, REGDB_E_CLASSNOTREG},
      {"class file writable by the group", [](auto& f, auto&) { chmod(f.c_str(), 0664); }, REGDB_E_CLASSNOTREG},
      {"class file a link", [](auto& f, auto&) {
         // The real file keeps its content and only moves behind a link, so being a link is the
         // one thing wrong with it.
         fs::rename(f, f.string() + ".real");
         fs::create_symlink(f.string() + ".real", f);
       }, REGDB_E_CLASSNOTREG},
      {"class file not JSON", [](auto& f, auto&) { std::ofstream(f) << "InprocServer32=/x"; }, REGDB_E_CLASSNOTREG},
      {"library writable by all", [](auto&, auto& l) { chmod(l.c_str(), 0757); }, REGDB_E_CLASSNOTREG},
      {"library folder writable by the group", [&](auto&, auto&) { chmod(libFolder.c_str(), 0775); }, REGDB_E_CLASSNOTREG},
      {"library gone", [](auto&, auto& l) { fs::remove(l); }, REGDB_E_CLASSNOTREG},
      {"library not a library", [](auto&, auto& l) { std::ofstream(l) << "text"; }, CO_E_DLLNOTFOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first row leaves the copy loaded. It is freed before its file is replaced, so a later
    // row can't be served by the library of an earlier one.
    CoFreeUnusedLibraries();
    fs::remove_all(root_);
    fs::remove_all(libFolder);
    fs::create_directory(libFolder);
    // The mode is set outright because the one given at creation depends on the process's umask.
    chmod(libFolder.c_str(), 0755);
    const fs::path library = libFolder / "libtally.so";
    fs::copy_file(TALLY_SERVER, library);
    chmod(library.c_str(), 0755);
    // DllRegisterServer would register the path of the built server, so the copy is registered by
    // a direct call.
    RegisterClass({CLSID_Tally, library, "Apartment", kProgId, LIBID_Tally, "1.0"});
    row.spoil(root_ / "CLSID" / (GuidText(CLSID_Tally) + ".json"), library);
    HRESULT hr = S_OK;
    std::string why;
    ComPtr<ITally> tally;
    hr = CoCreateInstance(CLSID_Tally, nullptr, IID_ITally, tally.put(), &why);
    // The last row expects a different code from the other failures: its file passes the checks on
    // ownership and modes, and only loading it fails.
    EXPECT_EQ(hr, row.expected) << why;
    EXPECT_EQ(static_cast<bool>(tally), row.expected == S_OK);
    if (row.expected != S_OK) {
      EXPECT_FALSE(why.empty());
    }
  }
  // Giving a file to another user takes root's rights, so this case runs only under root.
  if (geteuid() == 0) {
    SCOPED_TRACE("class file of another user");
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    ASSERT_EQ(chown((root_ / "CLSID" / (GuidText(CLSID_Tally) + ".json")).c_str(), 65534, 65534), 0);
    HRESULT hr = S_OK;
    EXPECT_FALSE(Create(&hr));
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  }
}

TEST_F(ComRegistry, RegistrationRefusesAnUntrustedFolderAndAPathLikeProgId) {
  fs::create_directories(root_);
  // The mode is set after creation, since a umask could have removed the write bits this case
  // depends on.
  chmod(root_.c_str(), 0777);
  EXPECT_EQ(CallServer("DllRegisterServer"), SELFREG_E_CLASS);
  // The refusal has to come before anything is written in the folder.
  EXPECT_FALSE(fs::exists(root_ / "CLSID"));
  // With the folder acceptable again, the refusals below come from the ProgID and the library path
  // alone.
  chmod(root_.c_str(), 0755);
  try {
    // RegisterClass reports failure by throwing, while the server's entry points turn the same
    // error into a code.
    RegisterClass({CLSID_Tally, fs::canonical(TALLY_SERVER), "Apartment", "../x", std::nullopt, ""});
    ADD_FAILURE() << "a ProgID with a path was registered";
  } catch (const Error& e) {
    EXPECT_EQ(e.hr(), SELFREG_E_CLASS);
  }
  EXPECT_FALSE(fs::exists(base_ / "x.json"));
  // A library named relatively.
  EXPECT_THROW(RegisterClass({CLSID_Tally, "libtally.so", "Apartment", "", std::nullopt, ""}), Error);
}

TEST_F(ComRegistry, AFailedCallGivesItsCodeAndTheObjectKeepsItsText) {
  ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
  HRESULT hr = S_OK;
  ComPtr<ITally> tally = Create(&hr);
  ASSERT_EQ(hr, S_OK);
  ComPtr<IErrorText> errors;
  // This is a second interface on the same object, so it reads the text that calls through tally
  // leave behind.
  ASSERT_EQ(tally->QueryInterface(IID_IErrorText, errors.put()), S_OK);
  struct Row {
    Failure failure;
    HRESULT expected;
    const char* text;
  } rows[] = {
      {Failure::ComError, E_INVALIDARG, "bad argument"},
      {Failure::BadAlloc, E_OUTOFMEMORY, "out of memory"},
      {Failure::Runtime, E_FAIL, "读取失败"},
      {Failure::Unknown, E_FAIL, "unknown exception"},
      {Failure::None, S_OK, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.failure));
    // A failure left from before must not read as this call's.
    ASSERT_EQ(tally->Fail(static_cast<int>(Failure::ComError)), E_INVALIDARG);
    EXPECT_EQ(tally->Fail(static_cast<int>(row.failure)), row.expected);
    // The starting text shows that GetErrorText writes its result even when that is empty, as in
    // the row that succeeds.
    std::string text = "stale";
    ASSERT_EQ(errors->GetErrorText(&text), S_OK);
    EXPECT_EQ(text, row.text);
  }
  EXPECT_EQ(tally->Add(1, nullptr), E_POINTER);
}

TEST_F(ComRegistry, TheLibraryStaysWhileAnObjectOrALockLivesAndUnloadsAfter) {
  ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
  const auto loadedAnywhere = [] {
    // RTLD_NOLOAD gives a handle only if the library is already in the process. That handle counts
    // as a reference, so it is closed at once or the probe would itself keep the library loaded.
    void* handle = dlopen(TALLY_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  };
  HRESULT hr = S_OK;
  ComPtr<ITally> first = Create(&hr);
  ComPtr<ITally> second = Create(&hr);
  ASSERT_TRUE(first && second);
  // The first object now has two references, and the reset below leaves it one.
  ComPtr<ITally> copy = first;
  first.reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(LibraryLoaded(TALLY_SERVER));
  int total = 0;
  EXPECT_EQ(copy->Add(3, &total), S_OK); // still the first object, alive through its copy
  EXPECT_EQ(total, 3);
  copy.reset();
  CoFreeUnusedLibraries();
  // The first object is gone, but the second still counts in the module, so the library has to
  // stay.
  EXPECT_TRUE(LibraryLoaded(TALLY_SERVER));
  second.reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(LibraryLoaded(TALLY_SERVER));
  EXPECT_FALSE(loadedAnywhere());

  // A locked factory keeps the library with no object alive.
  void* handle = dlopen(TALLY_SERVER, RTLD_NOW | RTLD_LOCAL);
  // This handle keeps the code mapped for the direct calls below, whatever the loader under test
  // decides about its own.
  ASSERT_NE(handle, nullptr);
  ComPtr<ITally> again = Create(&hr);
  ASSERT_TRUE(again);
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject(CLSID_Tally, IID_IClassFactory, factory.put()), S_OK);
  // The lock is counted for the module and not in the factory, so it holds after this factory is
  // released.
  EXPECT_EQ(factory->LockServer(true), S_OK);
  factory.reset();
  again.reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(LibraryLoaded(TALLY_SERVER));
  // A new factory can undo the lock taken through the old one, because both work on the module's
  // count.
  ASSERT_EQ(getClassObject(CLSID_Tally, IID_IClassFactory, factory.put()), S_OK);
  EXPECT_EQ(factory->LockServer(false), S_OK);
  void* aggregated = nullptr;
  // The factory serves only as some non-null outer object; the server refuses aggregation without
  // looking at it.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_ITally, &aggregated), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(aggregated, nullptr);
  factory.reset();
  CoFreeUnusedLibraries();
  // The test's own handle is still open here, so this reports what the loader holds. Only after
  // dlclose can the library be gone from the process.
  EXPECT_FALSE(LibraryLoaded(TALLY_SERVER));
  dlclose(handle);
  EXPECT_FALSE(loadedAnywhere());
  // The class is still registered, so the missing result pointer is what makes this call fail.
  EXPECT_EQ(CoCreateInstance(CLSID_Tally, nullptr, IID_ITally, nullptr), E_POINTER);
}

} // namespace
