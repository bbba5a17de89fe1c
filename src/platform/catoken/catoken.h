#pragma once
// Certificate tokens: the keys a supplier holds (USB keys, our own software tokens), seen
// through one interface, without any widget. The certificate authorities' controls (BJCA,
// HNCA, SZCA) are thin facades over it (bjcasof.h, hncactrl.h, szcaengine.h).
//
// A back-end lists the tokens present at each call (a key pulled out since the last call is
// gone, one plugged in is there). A token has a serial number, a label, a PIN shared by all
// its containers, a login state, and containers; a container holds at most one certificate
// per usage (signing, encryption), each normally with its private key.
//
// Two back-ends:
//   software  our own tokens on OpenSSL 3, one folder per token under a store folder
//             (softtoken.h); tests, scripts/make-sample and machines without a USB key
//   pkcs11    PKCS#11 modules registered with p11-kit (pkcs11backend.cpp); a USB key whose
//             vendor module is registered is seen
// Which one, from corvane.ini, section [catoken]:
//   backend        "software" (default) or "pkcs11", in any letter case; another value
//                  means no back-end (the controls report their driver as missing)
//   store          the software tokens' store folder (default
//                  $XDG_DATA_HOME/corvane/catoken, $XDG_DATA_HOME defaulting to
//                  ~/.local/share)
//   pkcs11_module  one module's file name or path; empty: every registered module
//   token          one token's serial number; empty: every token present
//
// Errors: a back-end that cannot read a token (a damaged store, a module that fails)
// throws TokenError; the facades turn that into what the controls do when they raise.
// PINs: the caller owns the PIN text and wipes it (WipeSecret, core/certlist.h); back-ends
// wipe every copy they make and never log or write a PIN.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::catoken {

using Bytes = std::vector<std::uint8_t>;

// A token that cannot be read, or a back-end that fails. The message is technical (for the
// log), never shown to the supplier.
class TokenError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class KeyAlgorithm { Rsa, Sm2, Other };

enum class CertUsage { Signing, Encryption };

// One certificate of a container.
struct TokenCertificate {
  std::string container;       // the container's name, unique within its token
  CertUsage usage = CertUsage::Signing;
  KeyAlgorithm algorithm = KeyAlgorithm::Other; // of the certificate's public key
  Bytes der;                   // the certificate, DER
  bool hasKey = false;         // the token holds the matching private key
};

// Data read in pieces: fills at most `size` bytes of `buffer` and gives how many it filled,
// 0 at the end, nullopt when the data cannot be read.
using DataReader = std::function<std::optional<std::size_t>(std::uint8_t* buffer, std::size_t size)>;

// A reader over bytes in memory (kept by reference: `data` outlives the reader).
DataReader ReadFromBytes(const Bytes& data);
// A reader over a file, opened at the first read; nullopt when it cannot be opened or read.
DataReader ReadFromFile(const std::filesystem::path& file);

enum class LoginStatus {
  Ok,       // logged in
  WrongPin, // the PIN was refused; triesLeft() tells what remains
  Locked,   // no try remains (before or because of this attempt); even the right PIN fails
  Failed,   // the token did not answer (pulled out, module error)
};

class Token {
public:
  virtual ~Token() = default;

  virtual std::string serial() const = 0;
  virtual std::string label() const = 0;

  // Every certificate of every container, containers in a stable order (by name), signing
  // before encryption within one. Throws TokenError when the token cannot be read.
  virtual std::vector<TokenCertificate> certificates() = 0;

  // Logs in with the token's PIN. A wrong PIN lowers the tries left before this returns
  // (durably, where the token keeps the count); the right PIN resets them to the maximum.
  virtual LoginStatus login(const std::string& pin) = 0;
  virtual void logout() = 0;
  virtual bool loggedIn() const = 0;

  // The PIN tries left: the exact count where the token keeps one (0 = locked); a token that
  // reports only flags (PKCS#11) gives 0 when locked, 1 on the final try and -1 otherwise.
  virtual int triesLeft() = 0;

  // Key operations of a container's key (logged in; nullopt when not logged in, there is no
  // such key, the data cannot be read, or the token refuses):
  //   signStream  the signature of the data `read` gives, read in pieces: RSA PKCS#1 v1.5
  //               over SHA-256; SM2 over SM3 with the distinguishing identifier
  //               "1234567812345678", DER (r, s)
  //   sign        the same over `data`
  //   decrypt     `ciphertext` decrypted: RSA PKCS#1 v1.5 padding; SM2 public-key encryption
  //               as OpenSSL 3 writes it (ASN.1 C1 C3 C2)
  // An envelope made for a container's certificate is opened through decrypt (envelope.h: an
  // SM2 envelope is one SM2 encryption; a CMS one's recipient key is decrypted here, its
  // content by OpenSSL).
  // A PKCS#11 token has no SM2 mechanism: SM2 operations there give nullopt and a log line.
  virtual std::optional<Bytes> signStream(const std::string& container, CertUsage usage,
                                          const DataReader& read) = 0;
  std::optional<Bytes> sign(const std::string& container, CertUsage usage, const Bytes& data);
  virtual std::optional<Bytes> decrypt(const std::string& container, CertUsage usage,
                                       const Bytes& ciphertext) = 0;
};

class TokenBackend {
public:
  virtual ~TokenBackend() = default;
  // The tokens present now, in a stable order (by serial number). A token object stays
  // usable (and logged in) for as long as the caller holds it, even across later calls; one
  // whose key was pulled out fails its operations. Throws TokenError when the back-end
  // cannot list its tokens at all.
  virtual std::vector<std::shared_ptr<Token>> tokens() = 0;
};

// ---- Back-ends ---------------------------------------------------------------------------

struct SoftwareOptions {
  std::filesystem::path store; // the store folder; each sub-folder holding "token.ini" is a token
};

struct Pkcs11Options {
  std::string module; // one module's file name or path; empty: every registered module
};

// Our software tokens in `options.store`. A missing store folder lists no token.
std::unique_ptr<TokenBackend> OpenSoftwareBackend(const SoftwareOptions& options);

// PKCS#11 modules through p11-kit's registry; nullptr when the back-end is absent (not
// built in, or p11-kit cannot be loaded).
std::unique_ptr<TokenBackend> OpenPkcs11Backend(const Pkcs11Options& options);

// ---- Settings ----------------------------------------------------------------------------

enum class BackendKind { Software, Pkcs11, Unknown };

struct CatokenSettings {
  BackendKind backend = BackendKind::Software;
  std::filesystem::path store;
  std::string pkcs11Module;
  std::string token; // a serial number; empty: every token
};

// corvane.ini's [catoken], read afresh (see above for the keys and their defaults).
CatokenSettings ReadCatokenSettings();

// $XDG_DATA_HOME/corvane/catoken, with ~/.local/share when XDG_DATA_HOME is empty or unset.
std::filesystem::path DefaultStore();

// The back-end the settings name, limited to the settings' token when one is named; nullptr
// when the back-end is absent or the setting names none.
std::unique_ptr<TokenBackend> OpenBackend(const CatokenSettings& settings);
// OpenBackend(ReadCatokenSettings()).
std::unique_ptr<TokenBackend> OpenConfiguredBackend();

// A back-end that shows only the tokens of `inner` whose serial number equals `serial`
// (exactly); an empty serial shows them all.
std::unique_ptr<TokenBackend> FilterTokens(std::unique_ptr<TokenBackend> inner,
                                           std::string serial);

} // namespace corvane::catoken
