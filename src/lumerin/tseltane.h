#pragma once
// TSeltane, the encryption server's one class: ISeltane over the object's state, the key
// adapters of the kinds it drives itself (BJCA, HNCA, SZCA) and the module state (c_vars.h).
//
// Every member runs under the error convention (com::Guarded): a com::Error gives its code,
// std::bad_alloc E_OUTOFMEMORY, any other exception E_FAIL, and the object keeps the message
// for IErrorText; a null out-parameter gives E_POINTER; a call from a thread other than the
// one that made the object gives RPC_E_WRONG_THREAD and does nothing. EncFile reports through
// ErrCode and fails no HRESULT. The person is reached through the site the client sets; with
// none, messages go to the log and dialogs answer "cancel".
//
// Secrets (pinPWD, KEY32, the key-share text, the BJCA PIN) are never logged and are wiped at
// every UnInit and when the object goes.

#include "lumerin/seltane.h"

#include "core/prompts.h"
#include "platform/catoken/bjcaapp.h"
#include "platform/catoken/certdialog.h"

#include <memory>
#include <string>
#include <thread>

namespace corvane::lumerin {

class THNNCAApp;
class TSZCAGZApp;

class TSeltane final : public ISeltane, public ISeltaneSite, public com::IErrorText {
public:
  // How the adapters' controls are made (tests and the server's defaults: empty = the
  // controls over corvane.ini's [catoken] back-end).
  TSeltane();
  ~TSeltane();
  TSeltane(const TSeltane&) = delete;
  TSeltane& operator=(const TSeltane&) = delete;

  // IUnknown: ISeltane, IDispatch, ISeltaneSite, IErrorText.
  HRESULT QueryInterface(const Guid& iid, void** object) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;
  // IDispatch: E_NOTIMPL.
  HRESULT GetTypeInfoCount(unsigned* count) override;
  HRESULT GetTypeInfo(unsigned index, std::uint32_t lcid, void** info) override;
  HRESULT GetIDsOfNames(const Guid& iid, const char16_t** names, unsigned count, std::uint32_t lcid,
                        std::int32_t* dispIds) override;
  HRESULT Invoke(std::int32_t dispId, const Guid& iid, std::uint32_t lcid, std::uint16_t flags, void* params,
                 void* result, void* exceptionInfo, unsigned* argumentError) override;

  HRESULT put_DLJG_CERT(const std::string& value) override;
  HRESULT put_ProjectTempPath(const std::string& value) override;
  HRESULT get_KEY32(std::string* value) override;
  HRESULT put_KEY32(const std::string& value) override;
  HRESULT get_ErrCode(int* value) override;
  HRESULT put_GYSBH(const std::string& value) override;
  HRESULT put_XMBH(const std::string& value) override;
  HRESULT CheckUsbKeyStatus() override;
  HRESULT get_UsbKeyStatus(std::int32_t* value) override;
  HRESULT get_isLogined(std::int32_t* value) override; // 0
  HRESULT put_pinPWD(const std::string& value) override;
  HRESULT EncFile(const std::string& fname, const std::string& encfname, const std::string& bakdir, int bz) override;
  HRESULT get_keyId(std::string* value) override;
  HRESULT Init(int Abz, int* result) override;
  HRESULT UnInit(int Abz, int* result) override;
  HRESULT SignFile(const std::string& AFileName, int Abz, std::string* result) override;
  HRESULT get_ContainerName(std::string* value) override;
  HRESULT put_ContainerName(const std::string& value) override;
  HRESULT get_isOK(VARIANT_BOOL* value) override;
  HRESULT put_isOK(VARIANT_BOOL value) override;
  HRESULT BJCALogin(const std::string& AUserName, const std::string& APassword, VARIANT_BOOL* result) override;
  HRESULT put_JMLX(const std::string& value) override;
  HRESULT put_SERVER_CERT(const std::string& value) override;
  HRESULT DestroyOcx(int LX, int* result) override;
  HRESULT get_SFQM(std::string* value) override;
  HRESULT put_SFQM(const std::string& value) override;
  HRESULT get_GXCA_ContainerName(std::string* value) override;
  HRESULT put_GXCA_ContainerName(const std::string& value) override;
  HRESULT get_GXCA_isOK(VARIANT_BOOL* value) override; // VARIANT_FALSE
  HRESULT put_GXCA_isOK(VARIANT_BOOL value) override;
  HRESULT SetInfo(int bz, const std::string& CAXH, const std::string& CAMM, const std::string& CAInfo1,
                  const std::string& CAInfo2, const std::string& CAInfo3) override;
  HRESULT GetInfo(int bz, std::string* CAXH, std::string* CAMM, std::string* CAInfo1, std::string* CAInfo2,
                  std::string* CAInfo3) override;
  HRESULT get_GysKeyID(std::string* value) override;
  HRESULT put_GysKeyID(const std::string& value) override;
  HRESULT get_MACHINE_CODE(std::string* value) override;
  HRESULT put_MACHINE_CODE(const std::string& value) override;
  HRESULT get_KHDVERSION(std::string* value) override;
  HRESULT put_KHDVERSION(const std::string& value) override;
  HRESULT get_GYSMC(std::string* value) override;
  HRESULT put_GYSMC(const std::string& value) override;

  HRESULT SetSite(Prompts* prompts, catoken::CertDialog* dialog) override;
  HRESULT GetErrorText(std::string* text) override;

  // The object's state (Part of the interface's contract; read by the package pipeline).
  std::string KEY32, DLJG_CERT, ProjectTempPath, GYSBH, XMBH, pinPWD, JMLX, SFQM, GysKeyID, MACHINE_CODE,
      KHDVERSION, GYSMC;
  int ErrCode = 0;
  std::int32_t UsbKeyStatus = 0;
  std::string KeyShareText;       // SetInfo 55
  std::string PUBKEY, ORGTYPE, CERTSN; // SetInfo 56
  std::string GYSMC_key;          // the supplier name in the HNCA key
  catoken::TBJCAApp BJCA;
  std::unique_ptr<THNNCAApp> HNCA;
  std::unique_ptr<TSZCAGZApp> SZCA;

private:
  // Runs one member: the thread check, then `body` under the error convention.
  template <class Body>
  HRESULT call(Body&& body);
  void wipeSecrets();

  class SitePrompts;
  class SiteDialog;
  com::RefCount refs_;
  std::thread::id thread_;
  std::string error_;
  std::unique_ptr<SitePrompts> prompts_;
  std::unique_ptr<SiteDialog> dialog_;
};

} // namespace corvane::lumerin
