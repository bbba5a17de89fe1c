#pragma once
// The HNCA key adapter THNNCAApp: the encryption server's access to a supplier's HNCA key
// (SM2 certificates of the HNCA certificate authority) through HNCA's control THncaCtrl
// (platform/catoken/hncactrl.h).
//
// Create is the constructor and Destroy the destructor. The adapter reaches the person only
// through Prompts (its message boxes) and the certificate dialog port, which the control
// uses when a private-key operation finds the key logged out (it asks once, with the one
// certificate; the login lasts until Destroy). The adapter is never given a PIN.
//
// Certificate selection (every operation that names it): the control is made again when it
// is missing, SetCertChooseType 1, SetCertEx with the type ("SC" signing, "EC" encryption),
// the issuer "CN=HNCA,O=HeNan Certificate Authority,L=ZhengZhou,S=HeNan,C=CN" and "SM2";
// a non-zero answer shows GetErrorMessage (caption "错误", error icon) and the operation
// gives "".
//
// Envelopes and signatures are the control's: SM2 encryption (C1C3C2, DER) and SM2 with SM3
// and the identifier "1234567812345678", Base64 on one line; a certificate that is not SM2
// gets no envelope (""). Envelopes, openings and signing swallow what the control raises
// and give "" or false; UsbKeyCaid, UsbExpCert and hnn_sm2SignGetDN let it pass.

#include "core/prompts.h"
#include "platform/catoken/certdialog.h"
#include "platform/catoken/hncactrl.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace corvane::lumerin {

enum class TCertUseType { utSign, utEnc };

class THNNCAApp {
public:
  // Create: clears FCaID, makes the control (`makeControl`, by default the control over
  // corvane.ini's [catoken] back-end) and reads FVersion; FIsOk true. When making it raises
  // or gives none: FIsOk false and "调用CA出错，请确认是否安装了CA驱动" (caption "提示").
  // `prompts` and `dialog` outlive the adapter.
  THNNCAApp(Prompts& prompts, catoken::CertDialog& dialog,
            std::function<std::unique_ptr<catoken::THncaCtrl>()> makeControl = {});
  // Destroy: frees the control (and with it the key's login) and wipes FCaPassword.
  virtual ~THNNCAApp();
  THNNCAApp(const THNNCAApp&) = delete;
  THNNCAApp& operator=(const THNNCAApp&) = delete;

  // The key's certificate identifier: the encryption certificate's serial number, or its
  // subject's CN when the serial is blank; FCaOrgName := its subject's "O=". An issuer whose
  // upper-cased CN contains "XACA", or neither "HNCA" nor "HCCA", is refused: "" and
  // "选择证书有误：" + that CN (caption "错误", error icon).
  std::string UsbKeyCaid();
  // The certificate of that use (Base64), kept in FCert_QM or FCert_JM (see getPublicCert).
  std::string UsbExpCert(TCertUseType use);
  // The subject of the key's signing certificate; "" and "选择证书出错(1)" when it is not the
  // certificate read before (by serial, or by the subject UsbKeyCaid read).
  std::string hnn_sm2SignGetDN();
  // Signs the source file's MD5 (32 upper-case hexadecimal digits) as `signer` and writes
  // the signature as one line ended by CR LF to `output` (replaced when it exists). False
  // when the source is missing, the output cannot be replaced, signing fails or anything
  // raises.
  bool sm2SignUseFileMD5(const std::filesystem::path& source, const std::filesystem::path& output,
                         const std::string& signer);
  // The SM2 signature of `data` (its UTF-8 bytes) with the key whose subject holds `signer`;
  // false for empty data or signer, or an empty signature.
  bool hnn_sm2SignData_A(const std::string& data, const std::string& signer, std::string& signature);
  // `data` enveloped for `cert` (Base64 DER, blanks and line breaks allowed, or PEM); "".
  std::string hnn_sm2EncryptEnvelop(const std::string& data, const std::string& cert);
  // The envelope opened with the selected certificate's key; "" when it cannot be.
  std::string hnn_sm2DecryptEnvelop2(const std::string& envelope);

  bool FIsOk = false;
  std::string FCaName;
  std::string FCaID;         // the key's certificate identifier
  std::string FCaPassword;   // never set by the adapter; wiped by Destroy
  std::string FProviderName;
  std::string FContName;
  std::string FCaOrgName;    // the holder's organisation read with the identifier
  std::string FCertDN;       // subject of the last exported certificate
  std::string FGYSMC_ca;     // organisation in that subject
  std::string FCertJZRQ;     // its end of validity
  std::string FCert_QM;      // last exported signing certificate
  std::string FCert_JM;      // last exported encryption certificate
  std::string FVersion;      // the control's version
  std::unique_ptr<catoken::THncaCtrl> FHncaCtrl;
  std::string FSignSN;       // serial of the last exported signing certificate
  std::string FEncSN;        // serial of the last exported encryption certificate
  std::string FCaidDN;       // the subject read with the identifier

private:
  bool makeControl();
  bool selectCert(const char* type);
  std::string getPublicCert(TCertUseType use);

  Prompts& prompts_;
  catoken::CertDialog& dialog_;
  std::function<std::unique_ptr<catoken::THncaCtrl>()> makeControl_;
};

} // namespace corvane::lumerin
