#pragma once
// SZCA's COM objects "SZCA_CRYPTO.UKeyEngines.1" (the key engine) and
// "SZCA_CRYPTO.X509Reader.1" (the certificate reader), shaped over the certificate tokens.
//
// What the objects leave open is fixed here:
// - The keys are the tokens present; a key's name is its token's label and its serial
//   number the token's serial. GetUKeyCount lists the tokens afresh (negative when they
//   cannot be listed) and GetUKey(index) is the index-th of that listing (nullptr out of
//   range or before any count).
// - A key's certificates are its token's certificates in the token's order;
//   GetCertificateData is one as Base64 DER ("" out of range).
// - The reader's Decode takes Base64 DER (true when it is a certificate); GetUsage is 1 when
//   the key-usage extension allows encryption only (keyEncipherment, dataEncipherment or
//   keyAgreement without digitalSignature or nonRepudiation), 2 when it allows
//   digitalSignature or nonRepudiation, 0 otherwise or before a Decode; GetName(0) is the
//   subject's common name, GetName(1) the issuer's, other items "".
// - Creation: "the interface is refused" when there is no token back-end (no driver);
//   creating raises (TokenError) when the back-end cannot list its tokens.
// - SignData signs the Base64-decoded bytes with the key's signing key (RSA PKCS#1 v1.5
//   over SHA-256; SM2 over SM3 with the identifier "1234567812345678"), Base64.
//   DecryptEnvelope opens an envelope (envelope.h) made for the key's encryption
//   certificate. On a logged-out key both ask for the PIN once through the engine's PIN
//   dialog (SetPinDialog) with the one entry "<name>:<serial>||<serial>&&&", as the key's
//   middleware does; the login lasts as long as the engine holds the key. Cancel, no dialog
//   or a refused PIN give "" (logged, without the PIN); so does an SM2 key on PKCS#11.
// - "SZCA_CRYPTO.PKCrypto.1" (SzcaPKCrypto): EnvelopeData envelopes the Base64-decoded bytes
//   for a certificate (Base64 DER with blanks and line breaks, or PEM): CMS for RSA, SM2
//   encryption for SM2 (envelope.h), Base64; "" for empty data or an unreadable certificate.
// - A key's operations throw TokenError when its token cannot be read (the object raises).

#include "platform/catoken/catoken.h"
#include "platform/catoken/certdialog.h"

#include <memory>
#include <string>

namespace corvane::catoken {

class SzcaUKey {
public:
  virtual ~SzcaUKey() = default;
  virtual std::string GetSerialNumber() = 0;
  virtual std::string GetName() = 0;
  virtual bool IsLogin() = 0;
  virtual bool Login(const std::string& pin) = 0;
  virtual int GetCertificateCount() = 0;
  virtual std::string GetCertificateData(int index) = 0;
  // The signature (Base64) of the Base64 data with the key's signing key; "" on failure.
  virtual std::string SignData(const std::string& dataBase64, int flags) = 0;
  // An envelope (Base64) opened with the key's encryption key, as Base64; "" on failure.
  virtual std::string DecryptEnvelope(const std::string& envelopeBase64) = 0;
};

class SzcaUKeyEngine {
public:
  virtual ~SzcaUKeyEngine() = default;
  virtual int GetUKeyCount() = 0;
  virtual std::shared_ptr<SzcaUKey> GetUKey(int index) = 0;
  // The dialog through which a logged-out key asks for its PIN (not one of the objects' own
  // calls); nullptr: none (the default). The dialog outlives the engine and its keys.
  virtual void SetPinDialog(CertDialog* dialog) { static_cast<void>(dialog); }
};

class SzcaPKCrypto {
public:
  virtual ~SzcaPKCrypto() = default;
  virtual std::string EnvelopeData(const std::string& dataBase64, const std::string& cert) = 0;
};

class SzcaX509Reader {
public:
  virtual ~SzcaX509Reader() = default;
  virtual bool Decode(const std::string& data) = 0;
  virtual int GetUsage() = 0;
  virtual std::string GetName(int item) = 0;
};

// The engine over `backend`; nullptr ("the interface is refused") when `backend` is null;
// throws TokenError (creating raises) when its tokens cannot be listed.
std::unique_ptr<SzcaUKeyEngine> CreateSzcaUKeyEngine(std::shared_ptr<TokenBackend> backend);
// The engine over the back-end of corvane.ini's [catoken].
std::unique_ptr<SzcaUKeyEngine> CreateSzcaUKeyEngine();

// A certificate reader (always available: it needs no token).
std::unique_ptr<SzcaX509Reader> CreateSzcaX509Reader();
// The envelope object (always available: it needs no token).
std::unique_ptr<SzcaPKCrypto> CreateSzcaPKCrypto();

} // namespace corvane::catoken
