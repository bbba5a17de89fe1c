#pragma once
// The encryption server's interface ISeltane and its identifiers, shared by the server
// library (liblumerin.so) and its client (SeltaneClient). Members sit in the interface's slot
// order (slots 0-2 IUnknown, 3-6 IDispatch); the dispatch identifier of each is noted. There is
// no type library: the library identifier and version are registered with the class only.
// Texts are UTF-8; Integer is 32 bits; every member returns an HRESULT and its result through
// the last (out) parameter, which must not be null (E_POINTER).

#include "platform/com/com.h"

#include <string>

namespace corvane {
class Prompts;
namespace catoken {
class CertDialog;
}
} // namespace corvane

namespace corvane::lumerin {

using com::Guid;
using com::HRESULT;
using com::VARIANT_BOOL;

// Library "Lumerin", "Lumerin Library", version 1.0.
inline constexpr Guid LIBID_Lumerin{0x8BAE1807, 0x5815, 0x40D8, {0xBA, 0xE9, 0x87, 0x14, 0xF8, 0x77, 0x78, 0x46}};
inline constexpr const char* kLumerinVersion = "1.0";
// "Dispatch interface for Seltane Object", dual.
inline constexpr Guid IID_ISeltane{0xC9549975, 0x166C, 0x4BE4, {0xA9, 0x2E, 0xA1, 0x4E, 0x78, 0xC2, 0x30, 0x7D}};
// Coclass Seltane, "Seltane Object".
inline constexpr Guid CLSID_Seltane{0x94EFE25F, 0xF64C, 0x4328, {0xBA, 0xB7, 0x79, 0xAF, 0xE4, 0x07, 0xD5, 0x16}};
inline constexpr const char* kSeltaneProgId = "Lumerin.Seltane";
// {3E1B7C90-5A24-4D6F-8C13-F70A29B4E5D1}: how the client hands the object its site.
inline constexpr Guid IID_ISeltaneSite{0x3E1B7C90, 0x5A24, 0x4D6F, {0x8C, 0x13, 0xF7, 0x0A, 0x29, 0xB4, 0xE5, 0xD1}};

class ISeltane : public com::IDispatch {
public:
  virtual HRESULT put_DLJG_CERT(const std::string& value) = 0;                 // 7, id 201
  virtual HRESULT put_ProjectTempPath(const std::string& value) = 0;           // 8, id 202
  virtual HRESULT get_KEY32(std::string* value) = 0;                           // 9, id 203
  virtual HRESULT put_KEY32(const std::string& value) = 0;                     // 10, id 203
  virtual HRESULT get_ErrCode(int* value) = 0;                                 // 11, id 205
  virtual HRESULT put_GYSBH(const std::string& value) = 0;                     // 12, id 206
  virtual HRESULT put_XMBH(const std::string& value) = 0;                      // 13, id 207
  virtual HRESULT CheckUsbKeyStatus() = 0;                                     // 14, id 208
  virtual HRESULT get_UsbKeyStatus(std::int32_t* value) = 0;                   // 15, id 204
  virtual HRESULT get_isLogined(std::int32_t* value) = 0;                      // 16, id 209
  virtual HRESULT put_pinPWD(const std::string& value) = 0;                    // 17, id 210
  virtual HRESULT EncFile(const std::string& fname, const std::string& encfname, const std::string& bakdir,
                          int bz) = 0;                                         // 18, id 211 (bz default 0)
  virtual HRESULT get_keyId(std::string* value) = 0;                           // 19, id 212
  virtual HRESULT Init(int Abz, int* result) = 0;                              // 20, id 213
  virtual HRESULT UnInit(int Abz, int* result) = 0;                            // 21, id 214
  virtual HRESULT SignFile(const std::string& AFileName, int Abz, std::string* result) = 0; // 22, id 215
  virtual HRESULT get_ContainerName(std::string* value) = 0;                   // 23, id 216
  virtual HRESULT put_ContainerName(const std::string& value) = 0;             // 24, id 216
  virtual HRESULT get_isOK(VARIANT_BOOL* value) = 0;                           // 25, id 217
  virtual HRESULT put_isOK(VARIANT_BOOL value) = 0;                            // 26, id 217
  virtual HRESULT BJCALogin(const std::string& AUserName, const std::string& APassword,
                            VARIANT_BOOL* result) = 0;                         // 27, id 218
  virtual HRESULT put_JMLX(const std::string& value) = 0;                      // 28, id 219
  virtual HRESULT put_SERVER_CERT(const std::string& value) = 0;               // 29, id 220
  virtual HRESULT DestroyOcx(int LX, int* result) = 0;                         // 30, id 221
  virtual HRESULT get_SFQM(std::string* value) = 0;                            // 31, id 222
  virtual HRESULT put_SFQM(const std::string& value) = 0;                      // 32, id 222
  virtual HRESULT get_GXCA_ContainerName(std::string* value) = 0;              // 33, id 223
  virtual HRESULT put_GXCA_ContainerName(const std::string& value) = 0;        // 34, id 223
  virtual HRESULT get_GXCA_isOK(VARIANT_BOOL* value) = 0;                      // 35, id 224
  virtual HRESULT put_GXCA_isOK(VARIANT_BOOL value) = 0;                       // 36, id 224
  virtual HRESULT SetInfo(int bz, const std::string& CAXH, const std::string& CAMM, const std::string& CAInfo1,
                          const std::string& CAInfo2, const std::string& CAInfo3) = 0; // 37, id 225
  virtual HRESULT GetInfo(int bz, std::string* CAXH, std::string* CAMM, std::string* CAInfo1,
                          std::string* CAInfo2, std::string* CAInfo3) = 0;     // 38, id 226
  virtual HRESULT get_GysKeyID(std::string* value) = 0;                        // 39, id 227
  virtual HRESULT put_GysKeyID(const std::string& value) = 0;                  // 40, id 227
  virtual HRESULT get_MACHINE_CODE(std::string* value) = 0;                    // 41, id 228
  virtual HRESULT put_MACHINE_CODE(const std::string& value) = 0;              // 42, id 228
  virtual HRESULT get_KHDVERSION(std::string* value) = 0;                      // 43, id 229
  virtual HRESULT put_KHDVERSION(const std::string& value) = 0;                // 44, id 229
  virtual HRESULT get_GYSMC(std::string* value) = 0;                           // 45, id 230
  virtual HRESULT put_GYSMC(const std::string& value) = 0;                     // 46, id 230

protected:
  ~ISeltane() = default;
};

// The client's site: the person is reached through `prompts` (message boxes) and `dialog`
// (the certificate dialog, captioned "CA登录"); both outlive the object or are taken back by
// SetSite(nullptr, nullptr). Without a site, messages go to the log and dialogs cancel.
class ISeltaneSite : public com::IUnknown {
public:
  virtual HRESULT SetSite(Prompts* prompts, catoken::CertDialog* dialog) = 0;

protected:
  ~ISeltaneSite() = default;
};

} // namespace corvane::lumerin
