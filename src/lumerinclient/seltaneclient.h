#pragma once
// SeltaneClient: Corvane's handle on one object of the encryption server (Lumerin's
// coclass Seltane), made by class identifier through the registry folder, with the caller's
// prompt port and certificate dialog as its site. Every member of ISeltane is a call here; a
// failed HRESULT is raised as SeltaneError with its code and the object's text of the
// failure. A creation that fails raises SeltaneError too: REGDB_E_CLASSNOTREG when the class
// is not registered (or its registration is not trusted), which the generate command shows
// as kNotRegisteredMessage, like every other creation failure.
//
// The object and the site stay on the thread that made the client (the server refuses calls
// from others with RPC_E_WRONG_THREAD). Destruction takes the site back, releases the object
// and lets the library unload when nothing else uses it. EncFile fails no HRESULT: its
// outcome is ErrCode().

#include "lumerin/seltane.h"
#include "platform/com/com.h"

#include <stdexcept>
#include <string>

namespace corvane {
class Prompts;
namespace catoken {
class CertDialog;
}
} // namespace corvane

namespace corvane::lumerin {

// What the generate command shows when the object cannot be made.
inline constexpr const char* kNotRegisteredMessage = "没有注册加密控件，不能导出投标文件！";

class SeltaneError : public std::runtime_error {
public:
  SeltaneError(HRESULT hr, const std::string& text) : std::runtime_error(text), hr_(hr) {}
  HRESULT hr() const { return hr_; }

private:
  HRESULT hr_;
};

class SeltaneClient {
public:
  // `prompts` and `dialog` outlive the client.
  SeltaneClient(Prompts& prompts, catoken::CertDialog& dialog);
  ~SeltaneClient();
  SeltaneClient(const SeltaneClient&) = delete;
  SeltaneClient& operator=(const SeltaneClient&) = delete;

  void setDLJG_CERT(const std::string& value);
  void setProjectTempPath(const std::string& value);
  std::string KEY32();
  void setKEY32(const std::string& value);
  int ErrCode();
  void setGYSBH(const std::string& value);
  void setXMBH(const std::string& value);
  void CheckUsbKeyStatus();
  std::int32_t UsbKeyStatus();
  std::int32_t isLogined();
  void setPinPWD(const std::string& value);
  void EncFile(const std::string& fname, const std::string& encfname, const std::string& bakdir, int bz = 0);
  std::string keyId();
  int Init(int Abz);
  int UnInit(int Abz);
  std::string SignFile(const std::string& AFileName, int Abz);
  std::string ContainerName();
  void setContainerName(const std::string& value);
  bool isOK();
  void setIsOK(bool value);
  bool BJCALogin(const std::string& AUserName, const std::string& APassword);
  void setJMLX(const std::string& value);
  void setSERVER_CERT(const std::string& value);
  int DestroyOcx(int LX);
  std::string SFQM();
  void setSFQM(const std::string& value);
  std::string GXCA_ContainerName();
  void setGXCA_ContainerName(const std::string& value);
  bool GXCA_isOK();
  void setGXCA_isOK(bool value);
  void SetInfo(int bz = 0, const std::string& CAXH = "", const std::string& CAMM = "",
               const std::string& CAInfo1 = "", const std::string& CAInfo2 = "", const std::string& CAInfo3 = "");
  void GetInfo(int bz, std::string& CAXH, std::string& CAMM, std::string& CAInfo1, std::string& CAInfo2,
               std::string& CAInfo3);
  std::string GysKeyID();
  void setGysKeyID(const std::string& value);
  std::string MACHINE_CODE();
  void setMACHINE_CODE(const std::string& value);
  std::string KHDVERSION();
  void setKHDVERSION(const std::string& value);
  std::string GYSMC();
  void setGYSMC(const std::string& value);

  // The interface itself, for callers that need the raw HRESULTs.
  ISeltane* get() const { return object_.get(); }

private:
  void check(HRESULT hr, const char* member);
  com::ComPtr<ISeltane> object_;
};

} // namespace corvane::lumerin
