#pragma once
// The SZCA key adapter TSZCAGZApp: the encryption server's access to a supplier's SZCA key
// through SZCA's objects "SZCA_CRYPTO.UKeyEngines.1" (key engine), "SZCA_CRYPTO.X509Reader.1"
// (certificate reader) and "SZCA_CRYPTO.PKCrypto.1" (envelopes), platform/catoken/
// szcaengine.h. Each object and its interface are one C++ object here.
//
// Create is the constructor and Destroy the destructor. The adapter reaches the person only
// through Prompts (its boxes: caption "提示", an OK button) and the certificate dialog port
// (the key choice of sz_CaInit; the engine's keys use it too when a private-key operation
// finds the key logged out, as the key's middleware does). The login lasts until Destroy.
//
// Formats follow the certificate's key (platform/catoken/envelope.h): CMS for RSA, SM2
// encryption for SM2; signatures RSA PKCS#1 v1.5 over SHA-256 or SM2 with SM3 and the
// identifier "1234567812345678"; Base64 on one line. What is signed or enveloped are the
// UTF-8 bytes of the text handed in; Base64 is only the objects' transport.

#include "core/prompts.h"
#include "platform/catoken/certdialog.h"
#include "platform/catoken/szcaengine.h"

#include <functional>
#include <memory>
#include <string>

namespace corvane::lumerin {

class TSZCAGZApp {
public:
  // Create: clears FCaID, makes the key engine (`makeEngine`, by default the engine over
  // corvane.ini's [catoken] back-end); FIsOk true when it answers, else false and
  // "调用CA出错，请确认是否安装了CA驱动". `prompts` and `dialog` outlive the adapter.
  TSZCAGZApp(Prompts& prompts, catoken::CertDialog& dialog,
             std::function<std::unique_ptr<catoken::SzcaUKeyEngine>()> makeEngine = {});
  // Destroy: releases the objects (and with them the key's login) and wipes FCaPassword.
  virtual ~TSZCAGZApp();
  TSZCAGZApp(const TSZCAGZApp&) = delete;
  TSZCAGZApp& operator=(const TSZCAGZApp&) = delete;

  // Selects the key by the count of keys and FCaID, logs in with FCaPassword where it
  // applies and reads its certificates (FCert_jm usage 1, FCert_qm usage 2); 1 when a
  // signing certificate was found, else 0. Every failure shows its box and leaves no key
  // selected. A refused PIN is logged (an "SZCA:" line, no PIN) and leaves the key logged
  // out; the result does not change. The dialog's entries are
  // "<name>:<serial>||<serial>&&&". Nothing happens (0) without the key engine.
  int sz_CaInit();
  // The key's signature (Base64) of the text's UTF-8 bytes; sz_CaInit first when no key is
  // selected and FCaID is set. "" for an empty text, no key, or anything raised.
  std::string sz_AxSign(const std::string& text);
  // The data's UTF-8 bytes enveloped for `cert` (Base64 DER, blanks and line breaks allowed,
  // or PEM), Base64; "" for empty input, when the envelope object does not answer, or for
  // anything raised.
  std::string sz_AxSM2Envelop(const std::string& data, const std::string& cert);
  // The envelope opened with the selected key, read as UTF-8; "" when it cannot be.
  std::string sz_AxSM2DecEnvelop(const std::string& envelope);

  bool FIsOk = false;
  std::string FCaName;
  std::string FCaID;        // identifier (serial number) of the key to use
  std::string FCaPassword;  // its PIN; wiped by Destroy
  std::string FProviderName;
  std::string FContName;    // name of the selected key
  std::string keyList;      // the dialog's last list
  std::unique_ptr<catoken::SzcaUKeyEngine> keyEng;
  std::shared_ptr<catoken::SzcaUKey> selKeyObj;
  std::unique_ptr<catoken::SzcaPKCrypto> pkObj;
  std::unique_ptr<catoken::SzcaX509Reader> x509Obj;
  std::string FCert_jm;     // the key's encryption certificate (Base64)
  std::string FCert_qm;     // its signing certificate (Base64)

  // How the reader and the envelope object are made (nullptr: the object does not answer);
  // empty: catoken's.
  std::function<std::unique_ptr<catoken::SzcaX509Reader>()> makeReader;
  std::function<std::unique_ptr<catoken::SzcaPKCrypto>()> makePKCrypto;

private:
  void message(const std::string& text);
  void select(const std::shared_ptr<catoken::SzcaUKey>& key);
  void loginWithPassword();
  // The key whose trimmed, upper-cased serial number is FCaID's, selected and logged in;
  // false when none.
  bool selectById(int count);

  Prompts& prompts_;
  catoken::CertDialog& dialog_;
};

} // namespace corvane::lumerin
