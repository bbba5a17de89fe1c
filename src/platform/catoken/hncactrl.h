#pragma once
// HNCA's control THncaCtrl, shaped over the certificate tokens.
//
// What the control leaves open is fixed here:
// - Creating it throws TokenError when there is no token back-end (the control is not
//   installed).
// - SetCertEx selects one certificate, the first match over the tokens present (by serial)
//   and their certificates (containers by name, signing before encryption) that has its
//   private key on the token and meets every non-empty argument:
//     strCertType   "SC" a signing certificate, "EC" an encryption certificate (any letter
//                   case); another value matches nothing
//     strAlg        "SM2" or "RSA" (any letter case), the certificate's key algorithm
//     strDNIssuer   every "KEY=value" attribute of it occurs in the issuer name (keys without
//                   regard to ASCII case, values exactly after trimming; the order of the
//                   attributes does not matter)
//     strDN         the same against the subject name
//     strSN         the serial number, hexadecimal without regard to letter case
//     strEmail      the subject's e-mail address (E=), without regard to ASCII case
//     strCertBase64 the certificate itself
//   0 when one was selected; otherwise a non-zero code (1 nothing matched, 2 the tokens
//   could not be read, 3 no back-end), the selection emptied and GetErrorMessage saying why.
// - GetCertInfo of the selected certificate; nInfoType: 0 the subject, 1 the issuer (both
//   "CN=…,O=…,C=CN", most specific first, Chinese unescaped), 2 the serial number
//   (upper-case hexadecimal), 6 the end of validity ("yyyy-mm-dd hh:nn:ss", UTC), 8 the
//   certificate (Base64 DER); a non-empty strOID gives that extension's text instead; ""
//   when nothing is selected or the type is another.
// - SM2EncryptEnvelop: strSrcData (its UTF-8 bytes) encrypted for the SM2 public key of
//   strCertBase64 as OpenSSL 3 encrypts (SM2 public-key encryption, ASN.1 C1 C3 C2, SM3),
//   Base64; "" when the certificate is not SM2 or not readable. The Init/Final brackets
//   answer 0.
//   strCertBase64 may also be PEM, and Base64 with blanks and line breaks.
// - SM2DecryptEnvelop opens such an envelope with the selected certificate's key and
//   SM2Sign signs with the key of the selected certificate's token's SM2 signing
//   certificate whose subject holds strDN (SM3, identifier "1234567812345678", DER, Base64).
//   Like the real control, which prompts for the PIN itself, they log the token in when it
//   is logged out: once, through the PIN dialog (SetPinDialog) showing the one selected
//   certificate ("<subject CN>||<serial>&&&"); the login then lasts as long as the control.
//   Cancel, no dialog or a refused PIN give "" (logged, without the PIN). On a PKCS#11
//   token both give "" and a log line: PKCS#11 has no SM2 mechanism.

#include "platform/catoken/catoken.h"
#include "platform/catoken/certdialog.h"

#include <memory>
#include <string>

namespace corvane::catoken {

class THncaCtrl {
public:
  virtual ~THncaCtrl() = default;

  virtual std::string GetHCTVersion() = 0;
  virtual void SetCertChooseType(int type) = 0;
  virtual int SetCertEx(const std::string& strCertType, const std::string& strDN,
                        const std::string& strSN, const std::string& strEmail,
                        const std::string& strDNIssuer, const std::string& strCertBase64,
                        const std::string& strAlg) = 0;
  virtual std::string GetErrorMessage() = 0;
  virtual std::string GetCertInfo(int nInfoType, const std::string& strOID) = 0;

  virtual int SM2EncryptInit() = 0;
  virtual std::string SM2EncryptEnvelop(const std::string& strSrcData,
                                        const std::string& strCertBase64) = 0;
  virtual int SM2EncryptFinal() = 0;
  virtual int SM2DecryptInit() = 0;
  virtual std::string SM2DecryptEnvelop(const std::string& strEnvelop) = 0;
  virtual int SM2DecryptFinal() = 0;
  virtual std::string SM2Sign(const std::string& strDN, const std::string& strSrcData) = 0;

  // Logs in to the token of the selected certificate (not one of the control's own calls).
  virtual LoginStatus Login(const std::string& pin) = 0;
  // The dialog through which a logged-out key asks for its PIN (not one of the control's own
  // calls); nullptr: none (the default). The dialog outlives the control.
  virtual void SetPinDialog(CertDialog* dialog) { static_cast<void>(dialog); }
};

// The control over `backend`; throws TokenError when `backend` is null.
std::unique_ptr<THncaCtrl> CreateHncaCtrl(std::shared_ptr<TokenBackend> backend);
// The control over the back-end of corvane.ini's [catoken].
std::unique_ptr<THncaCtrl> CreateHncaCtrl();

} // namespace corvane::catoken
