/*
 * Implements the reference-counted COM object through which a client sets up and runs encryption.
 * Properties are put one by one into public fields, and EncFile hands the whole object to
 * RunEncFile. Init makes the adapter for a key kind, SetInfo and SignFile work with it, and UnInit
 * drops it and wipes the secrets. The property and method bodies are lambdas run by call, which
 * turns exceptions into an HRESULT. Adapters reach the person through two forwarding objects that
 * live as long as this one, whatever site the client sets or removes.
 */
#include "lumerin/tseltane.h"

#include "core/certlist.h"
#include "core/log4me.h"
#include "lumerin/c_vars.h"
#include "lumerin/encfile.h"
#include "lumerin/caunit_hnn.h"
#include "lumerin/szcaunit_gz.h"

namespace corvane::lumerin {

using com::E_FAIL;
using com::E_NOINTERFACE;
using com::E_NOTIMPL;
using com::E_POINTER;
using com::Error;
using com::S_OK;
using com::VARIANT_FALSE;
using com::VARIANT_TRUE;

// The site's prompt port, or the log when there is none.
class TSeltane::SitePrompts final : public Prompts {
public:
  // Borrowed from the client and null until SetSite; each member tests it, so the forwarder can be
  // used at any time.
  Prompts* site = nullptr;
  void message(const std::string& text, const std::string& caption, PromptIcon icon) override {
    if (site) return site->message(text, caption, icon);
    LogInfo("Lumerin: no site for the message [" + caption + "] " + text);
  }
  // Without a site the answer is false, so nothing is agreed to on behalf of an absent person.
  bool ask(const std::string& text, const std::string& caption) override {
    if (site) return site->ask(text, caption);
    LogInfo("Lumerin: no site for the question [" + caption + "] " + text);
    return false;
  }
  PromptAnswer askYesNoCancel(const std::string& text, const std::string& caption) override {
    if (site) return site->askYesNoCancel(text, caption);
    LogInfo("Lumerin: no site for the question [" + caption + "] " + text);
    return PromptAnswer::Cancel;
  }
  void notice(const std::string& text) override {
    if (site) return site->notice(text);
    LogInfo("Lumerin: no site for the notice " + text);
  }
  // The wait box and event pumping ask nothing and carry no result, so without a site they are
  // dropped without a log line.
  void waitBox(const std::string& text) override {
    if (site) site->waitBox(text);
  }
  void hideWait() override {
    if (site) site->hideWait();
  }
  // Without a site the three choosers return nullopt, which is no path at all rather than an empty
  // one.
  std::optional<std::string> chooseOpenFile(const std::string& filter) override {
    return site ? site->chooseOpenFile(filter) : std::nullopt;
  }
  std::optional<std::string> chooseSaveFile(const std::string& name, const std::string& filter) override {
    return site ? site->chooseSaveFile(name, filter) : std::nullopt;
  }
  std::optional<std::string> chooseFolder(const std::string& title) override {
    return site ? site->chooseFolder(title) : std::nullopt;
  }
  void pumpEvents() override {
    if (site) site->pumpEvents();
  }
};

// The site's certificate dialog, or "cancel" when there is none.
class TSeltane::SiteDialog final : public catoken::CertDialog {
public:
  catoken::CertDialog* site = nullptr;
  catoken::CertDialogAnswer choose(const std::string& userCertstrs) override {
    if (site) return site->choose(userCertstrs);
    LogInfo("Lumerin: no site for the certificate dialog; cancelled");
    catoken::CertDialogAnswer cancelled;
    // Set explicitly so that the answer reads as a cancel; the identifier and PIN fields keep
    // their defaults.
    cancelled.seleButton = 2;
    return cancelled;
  }
};

// Records the creating thread, against which call checks later callers. Both forwarders are made
// here, so an adapter created by any later Init can be given references to them.
TSeltane::TSeltane()
    : thread_(std::this_thread::get_id()), prompts_(std::make_unique<SitePrompts>()),
      dialog_(std::make_unique<SiteDialog>()) {}

TSeltane::~TSeltane() {
  // The explicit resets matter. Members are destroyed in reverse order of declaration, so dialog_
  // and prompts_ would go before SZCA, which holds references to both.
  HNCA.reset();
  SZCA.reset();
  catoken::FreeXTXApp(BJCA);
  wipeSecrets();
}

// Covers only the secrets stored directly in this object and in BJCA; the SZCA password is wiped
// by that adapter's own destructor.
void TSeltane::wipeSecrets() {
  WipeSecret(pinPWD);
  WipeSecret(KEY32);
  WipeSecret(KeyShareText);
  WipeSecret(BJCA.pin);
}

template <class Body>
HRESULT TSeltane::call(Body&& body) {
  // Tested before Guarded is entered, so a call from another thread touches neither the body's
  // state nor error_.
  if (std::this_thread::get_id() != thread_) return com::RPC_E_WRONG_THREAD;
  return com::Guarded(error_, std::forward<Body>(body));
}

namespace {
// Turns a null out-parameter into an exception that call reports as E_POINTER. Members with side
// effects call it first, so a null pointer leaves the object unchanged.
template <class T>
T& Out(T* p) {
  if (!p) throw Error(E_POINTER, "null result pointer");
  return *p;
}
} // namespace

HRESULT TSeltane::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  // The casts matter because each base has its own address within the object. IUnknown is answered
  // through ISeltane each time, which gives the object the single identity COM requires.
  if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == IID_ISeltane)
    *object = static_cast<ISeltane*>(this);
  else if (iid == IID_ISeltaneSite)
    *object = static_cast<ISeltaneSite*>(this);
  else if (iid == com::IID_IErrorText)
    *object = static_cast<com::IErrorText*>(this);
  else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The pointer handed out carries its own reference, which the caller must release.
  AddRef();
  return S_OK;
}

com::ULONG TSeltane::AddRef() { return refs_.addRef(); }

com::ULONG TSeltane::Release() {
  // The count is copied to a local because no member may be touched after delete this.
  const com::ULONG left = refs_.release();
  if (left == 0) delete this;
  return left;
}

// QueryInterface does answer for IDispatch, but late binding gets E_NOTIMPL; clients have to call
// through ISeltane.
HRESULT TSeltane::GetTypeInfoCount(unsigned*) { return E_NOTIMPL; }
HRESULT TSeltane::GetTypeInfo(unsigned, std::uint32_t, void**) { return E_NOTIMPL; }
HRESULT TSeltane::GetIDsOfNames(const Guid&, const char16_t**, unsigned, std::uint32_t, std::int32_t*) { return E_NOTIMPL; }
HRESULT TSeltane::Invoke(std::int32_t, const Guid&, std::uint32_t, std::uint16_t, void*, void*, void*, unsigned*) {
  return E_NOTIMPL;
}

HRESULT TSeltane::put_DLJG_CERT(const std::string& value) {
  // Written both to the object and to the module state of c_Vars, so the two agree after each put.
  // SERVER_CERT, in contrast, goes to the module state alone.
  return call([&] { DLJG_CERT = c_Vars().DLJG_CERT = value; });
}
HRESULT TSeltane::put_ProjectTempPath(const std::string& value) {
  return call([&] { ProjectTempPath = c_Vars().ProjectTempPath = value; });
}
HRESULT TSeltane::get_KEY32(std::string* value) { return call([&] { Out(value) = KEY32; }); }
HRESULT TSeltane::put_KEY32(const std::string& value) { return call([&] { KEY32 = value; }); }
HRESULT TSeltane::get_ErrCode(int* value) { return call([&] { Out(value) = ErrCode; }); }
HRESULT TSeltane::put_GYSBH(const std::string& value) { return call([&] { GYSBH = value; }); }
HRESULT TSeltane::put_XMBH(const std::string& value) { return call([&] { XMBH = value; }); }
// Runs only the thread check and leaves UsbKeyStatus as it was.
HRESULT TSeltane::CheckUsbKeyStatus() { return call([] {}); }
HRESULT TSeltane::get_UsbKeyStatus(std::int32_t* value) { return call([&] { Out(value) = UsbKeyStatus; }); }
HRESULT TSeltane::get_isLogined(std::int32_t* value) { return call([&] { Out(value) = 0; }); }
HRESULT TSeltane::put_pinPWD(const std::string& value) {
  return call([&] {
    // The old PIN is wiped first, since the assignment may reallocate and give up the buffer that
    // held it.
    WipeSecret(pinPWD);
    pinPWD = value;
  });
}

HRESULT TSeltane::EncFile(const std::string& fname, const std::string& encfname, const std::string&, int bz) {
  return call([&] {
    // The third argument is not used. The outcome goes into ErrCode, so S_OK does not mean the
    // file was encrypted; the client reads get_ErrCode afterwards.
    ErrCode = RunEncFile(*this, *prompts_, *dialog_, fname, encfname, bz);
  });
}

HRESULT TSeltane::get_keyId(std::string* value) { return call([&] { Out(value).clear(); }); }

HRESULT TSeltane::Init(int Abz, int* result) {
  return call([&] {
    int& r = Out(result);
    // Stays -1 for a kind not handled here. For a handled kind, 1 means the adapter is ready and 0
    // that it was made but did not come up.
    r = -1;
    switch (Abz) {
    case 2:
      catoken::InitXTXApp(BJCA, *prompts_);
      r = BJCA.ok ? 1 : 0;
      break;
    case 12:
      HNCA.reset();
      HNCA = std::make_unique<THNNCAApp>(*prompts_, *dialog_);
      r = HNCA->FIsOk ? 1 : 0;
      break;
    case 13:
      // The old adapter goes before the new one is built. With make_unique alone, the old one
      // would still hold its key login while the new engine starts.
      SZCA.reset();
      SZCA = std::make_unique<TSZCAGZApp>(*prompts_, *dialog_);
      r = SZCA->FIsOk ? 1 : 0;
      break;
    default:
      break;
    }
  });
}

HRESULT TSeltane::UnInit(int Abz, int* result) {
  return call([&] {
    int& r = Out(result);
    // The result is -1 for handled kinds too, so it does not tell whether anything was released.
    r = -1;
    if (Abz == 2) catoken::FreeXTXApp(BJCA);
    else if (Abz == 12) HNCA.reset();
    else if (Abz == 13) SZCA.reset();
    // Runs for every Abz: UnInit 12, for example, also clears pinPWD, KEY32 and the BJCA PIN,
    // which must be put again before further use.
    wipeSecrets();
  });
}

HRESULT TSeltane::SignFile(const std::string& AFileName, int Abz, std::string* result) {
  return call([&] {
    std::string& r = Out(result);
    r.clear();
    // Other kinds, or a BJCA adapter that is not ready, give an empty result with S_OK.
    if (Abz != 2 || !BJCA.ok) return;
    // put_isOK can raise the flag without Init 2, so the flag alone does not prove that a control
    // exists.
    if (!BJCA.control) throw Error(E_FAIL, "the BJCA control was never made (isOK set without Init 2)");
    r = catoken::BJCASignFile(BJCA, *prompts_, *dialog_, AFileName);
  });
}

HRESULT TSeltane::get_ContainerName(std::string* value) { return call([&] { Out(value) = BJCA.containerName; }); }
HRESULT TSeltane::put_ContainerName(const std::string& value) {
  return call([&] { catoken::BJCASetContainerName(BJCA, value); });
}
HRESULT TSeltane::get_isOK(VARIANT_BOOL* value) {
  return call([&] { Out(value) = BJCA.ok ? VARIANT_TRUE : VARIANT_FALSE; });
}
// Any non-zero value counts as true: after a put of 1, get_isOK returns VARIANT_TRUE, which is -1.
HRESULT TSeltane::put_isOK(VARIANT_BOOL value) { return call([&] { BJCA.ok = value != 0; }); }

HRESULT TSeltane::BJCALogin(const std::string& AUserName, const std::string& APassword, VARIANT_BOOL* result) {
  return call([&] {
    VARIANT_BOOL& r = Out(result);
    r = VARIANT_FALSE;
    // Unlike SignFile, a login with the flag down is not cut short here; it goes on to
    // BJCAKeyLogin.
    if (BJCA.ok && !BJCA.control) throw Error(E_FAIL, "the BJCA control was never made (isOK set without Init 2)");
    r = catoken::BJCAKeyLogin(BJCA, *prompts_, AUserName, APassword) ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT TSeltane::put_JMLX(const std::string& value) { return call([&] { JMLX = value; }); }
HRESULT TSeltane::put_SERVER_CERT(const std::string& value) { return call([&] { c_Vars().SERVER_CERT = value; }); }
// Releases nothing; adapters are dropped by UnInit or with the object.
HRESULT TSeltane::DestroyOcx(int, int* result) { return call([&] { Out(result) = 0; }); }
HRESULT TSeltane::get_SFQM(std::string* value) { return call([&] { Out(value) = SFQM; }); }
HRESULT TSeltane::put_SFQM(const std::string& value) { return call([&] { SFQM = value; }); }
// The GXCA properties keep no state: puts are accepted and discarded, gets give an empty text or
// VARIANT_FALSE.
HRESULT TSeltane::get_GXCA_ContainerName(std::string* value) { return call([&] { Out(value).clear(); }); }
HRESULT TSeltane::put_GXCA_ContainerName(const std::string&) { return call([] {}); }
HRESULT TSeltane::get_GXCA_isOK(VARIANT_BOOL* value) { return call([&] { Out(value) = VARIANT_FALSE; }); }
HRESULT TSeltane::put_GXCA_isOK(VARIANT_BOOL) { return call([] {}); }

HRESULT TSeltane::SetInfo(int bz, const std::string& CAXH, const std::string& CAMM, const std::string& CAInfo1,
                          const std::string& CAInfo2, const std::string& CAInfo3) {
  return call([&] {
    // The arguments change meaning with bz: GYSMC comes from CAXH for 12 but from CAInfo1 for 13,
    // where CAXH is the key identifier. An unlisted bz succeeds without effect.
    switch (bz) {
    case 55:
      WipeSecret(KeyShareText);
      KeyShareText = CAInfo1;
      break;
    case 56:
      PUBKEY = CAInfo1;
      ORGTYPE = CAInfo2;
      CERTSN = CAInfo3;
      break;
    case 12:
      GYSMC = CAXH;
      break;
    case 13:
      if (!SZCA) throw Error(E_FAIL, "SetInfo 13 needs the SZCA adapter of Init 13");
      // Identifier and PIN must be in place before sz_CaInit, which reads both. If CAXH is blank
      // and several keys are present, its dialog may replace them.
      SZCA->FCaID = CAXH;
      WipeSecret(SZCA->FCaPassword);
      SZCA->FCaPassword = CAMM;
      GYSMC = CAInfo1;
      // The 0 or 1 is not passed on; what was found stays in the adapter's fields.
      SZCA->sz_CaInit();
      break;
    default:
      break;
    }
  });
}

HRESULT TSeltane::GetInfo(int, std::string*, std::string*, std::string*, std::string*, std::string*) {
  // No output is written, so the caller's strings keep what they held.
  return call([] {});
}

HRESULT TSeltane::get_GysKeyID(std::string* value) { return call([&] { Out(value) = GysKeyID; }); }
HRESULT TSeltane::put_GysKeyID(const std::string& value) { return call([&] { GysKeyID = value; }); }
HRESULT TSeltane::get_MACHINE_CODE(std::string* value) { return call([&] { Out(value) = MACHINE_CODE; }); }
HRESULT TSeltane::put_MACHINE_CODE(const std::string& value) { return call([&] { MACHINE_CODE = value; }); }
HRESULT TSeltane::get_KHDVERSION(std::string* value) { return call([&] { Out(value) = KHDVERSION; }); }
HRESULT TSeltane::put_KHDVERSION(const std::string& value) { return call([&] { KHDVERSION = value; }); }
HRESULT TSeltane::get_GYSMC(std::string* value) { return call([&] { Out(value) = GYSMC; }); }
HRESULT TSeltane::put_GYSMC(const std::string& value) { return call([&] { GYSMC = value; }); }

HRESULT TSeltane::SetSite(Prompts* prompts, catoken::CertDialog* dialog) {
  return call([&] {
    // Only the forwarders' targets change, so adapters already made use the new site at once. Set
    // it before Init, or the messages of a failing Init go to the log.
    prompts_->site = prompts;
    dialog_->site = dialog;
  });
}

HRESULT TSeltane::GetErrorText(std::string* text) {
  // Works outside call, so fetching the message does not pass through Guarded, which is given the
  // same error_.
  if (!text) return E_POINTER;
  *text = error_;
  return S_OK;
}

} // namespace corvane::lumerin
