#pragma once
// BJCA's XTXAppCOM control, shaped over the certificate tokens: its SOF calls as the key
// routines (bjcaapp.h) and the encryption server call them.
//
// What the control leaves open is fixed here:
// - A container name is "<token serial>/<identifier>": the identifier is the text of the
//   signing certificate's BJCA identifier extension (type 35 of BJCAGetCertInfo: the first
//   non-empty of the OIDs 1.2.86.11.7.1.8, 2.16.840.1.113732.2, 1.2.156.112562.2.1.1.1),
//   or, when it has none, the certificate's serial number (upper-case hexadecimal). A
//   container without a signing certificate takes its encryption certificate's.
// - SOF_GetUserList: one entry per container of every token present, tokens by serial and
//   containers by name: the certificate's subject common name, "||", the container name,
//   "&&&". Empty when no token is present.
// - SOF_GetCertInfo types: 2 the serial number (upper-case hexadecimal), 17 the subject's
//   common name, 33 the subject distinguished name, 34 the issuer distinguished name
//   (distinguished names as certinfo.h writes them: "CN=…,O=…,C=CN", Chinese unescaped);
//   any other type, or a certificate that is not Base64 DER, gives "".
// - A PIN logs in to the whole token that holds the container.
// - SOF_GetPinRetryCount: the token's tries left (exact for our software tokens; 0 locked,
//   1 final try, -1 otherwise for PKCS#11 tokens); -1 for an unknown container.
// - SOF_SignFile: the file's bytes, read in pieces, signed with the container's signing key
//   (RSA PKCS#1 v1.5 over SHA-256; SM2 over SM3 with the identifier "1234567812345678",
//   DER), Base64 on one line. The container's token must be logged in (SOF_Login).
// - SOF_EncryptDataEx: the UTF-8 bytes of inData enveloped for Cert (envelope.h: CMS for
//   RSA, SM2 encryption for SM2), Base64 on one line; Cert is Base64 DER (blanks and line
//   breaks allowed) or PEM.
// - SOF_DecryptData: such an envelope (Base64) opened with the key of the container's
//   exchange certificate (its signing certificate's when it has none); the bytes as text.
// - These three give "" on failure and leave the reason in SOF_GetLastErrMsg (Chinese); a
//   private-key operation on a PKCS#11 SM2 key fails (no mechanism; logged).
// Certificates are Base64 DER without line breaks.
//
// Errors: a token that cannot be read makes the calls throw TokenError (the control raises).

#include "platform/catoken/catoken.h"

#include <memory>
#include <string>

namespace corvane::catoken {

class XTXAppCOM {
public:
  virtual ~XTXAppCOM() = default;

  virtual std::string SOF_GetUserList() = 0;
  // True when the PIN was accepted. A wrong PIN lowers the tries first.
  virtual bool SOF_Login(const std::string& CertID, const std::string& PassWd) = 0;
  virtual bool SOF_Logout(const std::string& CertID) = 0;
  virtual int SOF_GetPinRetryCount(const std::string& CertID) = 0;
  // The container's signing / encryption certificate; "" when it has none or is unknown.
  virtual std::string SOF_ExportUserCert(const std::string& CertID) = 0;
  virtual std::string SOF_ExportExChangeUserCert(const std::string& CertID) = 0;
  // The extension's text (certinfo.h ExtensionText); "" when absent.
  virtual std::string SOF_GetCertInfoByOid(const std::string& Cert, const std::string& Oid) = 0;
  virtual std::string SOF_GetCertInfo(const std::string& Cert, int type) = 0;
  virtual std::string SOF_SignFile(const std::string& CertID, const std::string& InFile) = 0;
  virtual std::string SOF_EncryptDataEx(const std::string& Cert, const std::string& inData) = 0;
  virtual std::string SOF_DecryptData(const std::string& CertID, const std::string& inData) = 0;
  // The control's last error message (Chinese; "" when the last call succeeded).
  virtual std::string SOF_GetLastErrMsg() = 0;
};

// The control over `backend`; nullptr when `backend` is null (the control cannot be
// created: no driver).
std::unique_ptr<XTXAppCOM> CreateXTXAppCOM(std::shared_ptr<TokenBackend> backend);
// The control over the back-end of corvane.ini's [catoken].
std::unique_ptr<XTXAppCOM> CreateXTXAppCOM();

} // namespace corvane::catoken
