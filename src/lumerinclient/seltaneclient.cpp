/*
 * Gives callers a plain C++ face on the COM object: values are returned instead of written through
 * pointers, and failures arrive as SeltaneError. The constructor creates the object and attaches
 * the caller's prompts and dialog, and the destructor detaches them and lets the object go. In
 * between, each member makes one call on object_ and passes the HRESULT to check, which fetches
 * the object's own message before throwing.
 */
#include "lumerinclient/seltaneclient.h"

#include "core/log4me.h"
#include "platform/com/registry.h"

namespace corvane::lumerin {

using namespace com;

SeltaneClient::SeltaneClient(Prompts& prompts, catoken::CertDialog& dialog) {
  std::string why;
  const HRESULT hr = CoCreateInstance(CLSID_Seltane, nullptr, IID_ISeltane, object_.put(), &why);
  if (Failed(hr)) {
    LogInfo("Lumerin: creating " + GuidText(CLSID_Seltane) + " failed " + HResultText(hr) + " " + why);
    // The loader's explanation is preferred; without one the exception still carries the HRESULT
    // as text.
    throw SeltaneError(hr, why.empty() ? HResultText(hr) : why);
  }
  ComPtr<ISeltaneSite> site;
  HRESULT siteHr = object_->QueryInterface(IID_ISeltaneSite, site.put());
  // One HRESULT covers both steps: if QueryInterface fails, SetSite is skipped and the first
  // failure is the one reported.
  if (Succeeded(siteHr)) siteHr = site->SetSite(&prompts, &dialog);
  if (Failed(siteHr)) {
    object_.reset();
    CoFreeUnusedLibraries();
    throw SeltaneError(siteHr, "the object takes no site: " + HResultText(siteHr));
  }
}

SeltaneClient::~SeltaneClient() {
  ComPtr<ISeltaneSite> site;
  // Another holder may keep the object alive after this client, so it must not go on pointing at
  // prompts and a dialog that can soon be gone. The result is ignored because a destructor has no
  // way to report it.
  if (object_ && Succeeded(object_->QueryInterface(IID_ISeltaneSite, site.put()))) site->SetSite(nullptr, nullptr);
  // site is a second reference to the same object. Both must be released before
  // CoFreeUnusedLibraries, which unloads only libraries no longer in use.
  site.reset();
  object_.reset();
  CoFreeUnusedLibraries();
}

void SeltaneClient::check(HRESULT hr, const char* member) {
  if (Succeeded(hr)) return;
  std::string text;
  ComPtr<IErrorText> errors;
  // The message belongs to the object's last failure, so it is fetched before any further member
  // is called.
  if (Succeeded(object_->QueryInterface(IID_IErrorText, errors.put()))) errors->GetErrorText(&text);
  // Without a message the text is built from the member's name, for example "Init failed "
  // followed by the HRESULT text.
  if (text.empty()) text = std::string(member) + " failed " + HResultText(hr);
  LogInfo(std::string("Lumerin: ") + member + " " + HResultText(hr) + " " + text);
  throw SeltaneError(hr, text);
}

// #call turns the COM name into text: SET(setXMBH, put_XMBH) defines setXMBH, whose failures are
// logged as put_XMBH.
#define SET(member, call)                                                                                    \
  void SeltaneClient::member(const std::string& value) { check(object_->call(value), #call); }
// A failure throws before the return, so a caller never receives a half-filled text.
#define GET_TEXT(member, call)                                                                               \
  std::string SeltaneClient::member() {                                                                      \
    std::string value;                                                                                       \
    check(object_->call(&value), #call);                                                                     \
    return value;                                                                                            \
  }

// Properties with only a SET line, such as XMBH and JMLX, cannot be read back, as the object
// offers no getter for them.
SET(setDLJG_CERT, put_DLJG_CERT)
SET(setProjectTempPath, put_ProjectTempPath)
GET_TEXT(KEY32, get_KEY32)
SET(setKEY32, put_KEY32)
SET(setGYSBH, put_GYSBH)
SET(setXMBH, put_XMBH)
SET(setPinPWD, put_pinPWD)
GET_TEXT(keyId, get_keyId)
GET_TEXT(ContainerName, get_ContainerName)
SET(setContainerName, put_ContainerName)
SET(setJMLX, put_JMLX)
SET(setSERVER_CERT, put_SERVER_CERT)
GET_TEXT(SFQM, get_SFQM)
SET(setSFQM, put_SFQM)
GET_TEXT(GXCA_ContainerName, get_GXCA_ContainerName)
SET(setGXCA_ContainerName, put_GXCA_ContainerName)
GET_TEXT(GysKeyID, get_GysKeyID)
SET(setGysKeyID, put_GysKeyID)
GET_TEXT(MACHINE_CODE, get_MACHINE_CODE)
SET(setMACHINE_CODE, put_MACHINE_CODE)
GET_TEXT(KHDVERSION, get_KHDVERSION)
SET(setKHDVERSION, put_KHDVERSION)
GET_TEXT(GYSMC, get_GYSMC)
SET(setGYSMC, put_GYSMC)
#undef SET
#undef GET_TEXT

int SeltaneClient::ErrCode() {
  int value = 0;
  check(object_->get_ErrCode(&value), "get_ErrCode");
  return value;
}
void SeltaneClient::CheckUsbKeyStatus() { check(object_->CheckUsbKeyStatus(), "CheckUsbKeyStatus"); }
std::int32_t SeltaneClient::UsbKeyStatus() {
  std::int32_t value = 0;
  check(object_->get_UsbKeyStatus(&value), "get_UsbKeyStatus");
  return value;
}
std::int32_t SeltaneClient::isLogined() {
  std::int32_t value = 0;
  check(object_->get_isLogined(&value), "get_isLogined");
  return value;
}
void SeltaneClient::EncFile(const std::string& fname, const std::string& encfname, const std::string& bakdir, int bz) {
  // A normal return says only that the call ran; ErrCode holds the outcome of the encryption.
  check(object_->EncFile(fname, encfname, bakdir, bz), "EncFile");
}
int SeltaneClient::Init(int Abz) {
  int result = 0;
  // An unknown kind does not throw but returns -1, so the result has to be tested for 1.
  check(object_->Init(Abz, &result), "Init");
  return result;
}
int SeltaneClient::UnInit(int Abz) {
  int result = 0;
  check(object_->UnInit(Abz, &result), "UnInit");
  return result;
}
std::string SeltaneClient::SignFile(const std::string& AFileName, int Abz) {
  std::string result;
  check(object_->SignFile(AFileName, Abz, &result), "SignFile");
  return result;
}
bool SeltaneClient::isOK() {
  VARIANT_BOOL value = VARIANT_FALSE;
  check(object_->get_isOK(&value), "get_isOK");
  // Compared with VARIANT_FALSE rather than VARIANT_TRUE, so that any non-zero value reads as
  // true.
  return value != VARIANT_FALSE;
}
// Mapped explicitly because VARIANT_TRUE is -1, whereas a converted bool would be 1.
void SeltaneClient::setIsOK(bool value) { check(object_->put_isOK(value ? VARIANT_TRUE : VARIANT_FALSE), "put_isOK"); }
bool SeltaneClient::BJCALogin(const std::string& AUserName, const std::string& APassword) {
  VARIANT_BOOL result = VARIANT_FALSE;
  check(object_->BJCALogin(AUserName, APassword, &result), "BJCALogin");
  return result != VARIANT_FALSE;
}
int SeltaneClient::DestroyOcx(int LX) {
  int result = 0;
  check(object_->DestroyOcx(LX, &result), "DestroyOcx");
  return result;
}
bool SeltaneClient::GXCA_isOK() {
  VARIANT_BOOL value = VARIANT_FALSE;
  check(object_->get_GXCA_isOK(&value), "get_GXCA_isOK");
  return value != VARIANT_FALSE;
}
void SeltaneClient::setGXCA_isOK(bool value) {
  check(object_->put_GXCA_isOK(value ? VARIANT_TRUE : VARIANT_FALSE), "put_GXCA_isOK");
}
void SeltaneClient::SetInfo(int bz, const std::string& CAXH, const std::string& CAMM, const std::string& CAInfo1,
                            const std::string& CAInfo2, const std::string& CAInfo3) {
  // With bz 13 this throws unless Init(13) came first.
  check(object_->SetInfo(bz, CAXH, CAMM, CAInfo1, CAInfo2, CAInfo3), "SetInfo");
}
void SeltaneClient::GetInfo(int bz, std::string& CAXH, std::string& CAMM, std::string& CAInfo1, std::string& CAInfo2,
                            std::string& CAInfo3) {
  // Taking references means that no null pointer reaches the object.
  check(object_->GetInfo(bz, &CAXH, &CAMM, &CAInfo1, &CAInfo2, &CAInfo3), "GetInfo");
}

} // namespace corvane::lumerin
