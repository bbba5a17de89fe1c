/*
 * Keeps software tokens as folders in a store, one folder per serial number, with a settings file,
 * a PIN try counter and a subfolder per container holding its certificates and encrypted keys.
 * SoftwareBackend lists the store and hands out SoftToken objects. Their login checks the PIN
 * against a PBKDF2 verifier, counts tries on disk under a file lock, and remembers the PIN so that
 * signing and decrypting can open a key file for one operation. WriteSoftToken builds such a
 * folder under a temporary name and renames it into place, so it must write what ReadHead and
 * ReadTriesLeft accept.
 */
#include "platform/catoken/softtoken.h"

#include "core/certlist.h"
#include "core/inifile.h"
#include "core/log4me.h"
#include "core/strictint.h"
#include "platform/catoken/certinfo.h"
#include "platform/catoken/ossl_p.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace corvane::catoken {

namespace {

// These file names are shared by the writer and the readers; changing one makes existing tokens
// unreadable or resets what they stored.
constexpr const char* kTokenFile = "token.ini";
constexpr const char* kPinState = "pinstate";
constexpr const char* kLockFile = "lock";
// The PBKDF2 output length in bytes. ReadHead refuses a token.ini whose verifier has another
// length, so a new value here shuts out tokens already written.
constexpr std::size_t kVerifierSize = 32;
// Used for new tokens only; ReadHead accepts a salt from 8 bytes up.
constexpr std::size_t kSaltSize = 16;

// Guards names that become path components: with no "/" and no leading dot, neither ".." nor an
// absolute path gets through. The leading-dot rule also hides the ".<serial>.new" folders of
// WriteSoftToken from the store listing. 64 characters pass, 65 do not.
bool ValidName(std::string_view name)
{
  if (name.empty() || name.size() > 64 || name.front() == '.')
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
  });
}

std::string Hex(const std::uint8_t* data, std::size_t size)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Takes digits of either case. An odd length or a foreign character gives nullopt, while empty
// text gives an empty but present result. "a7" becomes 10 * 16 + 7 = 167.
std::optional<Bytes> Unhex(std::string_view text)
{
  if (text.size() % 2)
    return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// An empty file gives empty Bytes, not nullopt: inserting an empty stream buffer marks `buffer` as
// failed, not `in`, and only `in` is tested.
std::optional<Bytes> ReadWhole(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad())
    return std::nullopt;
  const std::string text = buffer.str();
  return Bytes(text.begin(), text.end());
}

// Writes `data` to `file` through a temporary file beside it: write, fsync, rename, fsync of
// the folder. The file is 0600. False when any step fails (the old file then stays).
bool WriteDurably(const fs::path& file, const void* data, std::size_t size)
{
  // The temporary file sits in the same folder because rename replaces a file in one step only
  // within one file system. Its leading dot keeps it from passing ValidName.
  const fs::path temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
  // O_TRUNC reuses a leftover from an interrupted write; O_NOFOLLOW makes the open fail when a
  // symbolic link has that name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return false;
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  bool ok = true;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped, and a call
  // interrupted by a signal is repeated.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on a file with missing content.
  ok = ok && ::fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is closed even when an earlier step
  // failed.
  ok = ::close(fd) == 0 && ok;
  if (ok)
    ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is an entry in the folder, so the folder needs its own fsync to survive a crash. By
  // now the new content already stands under the final name.
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ok = ::fsync(dir) == 0;
    ::close(dir);
  }
  return ok;
}

bool WriteDurably(const fs::path& file, const std::string& text)
{
  return WriteDurably(file, text.data(), text.size());
}

bool WriteDurably(const fs::path& file, const Bytes& bytes)
{
  return WriteDurably(file, bytes.data(), bytes.size());
}

// PBKDF2 with HMAC-SHA256. Failure is an empty result, so callers must compare the size with
// kVerifierSize before they use the bytes.
Bytes Pbkdf2(const std::string& pin, const Bytes& salt, int iterations)
{
  Bytes out(kVerifierSize);
  if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1)
    out.clear();
  return out;
}

// -1 when the state cannot be read.
int ReadTriesLeft(const fs::path& folder)
{
  const std::optional<Bytes> data = ReadWhole(folder / kPinState);
  if (!data)
    return -1;
  std::string text(data->begin(), data->end());
  // WriteTriesLeft ends the line with a newline, which has to go before the number is parsed:
  // "left=3\n" becomes "left=3", and the text from offset 5 is "3".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  if (text.rfind("left=", 0) != 0)
    return -1;
  const std::optional<std::int32_t> value = ParseStrictInt(text.substr(5));
  // A negative count is treated as unreadable, which keeps -1 apart from 0, the locked state.
  return value && *value >= 0 ? *value : -1;
}

bool WriteTriesLeft(const fs::path& folder, int left)
{
  return WriteDurably(folder / kPinState, "left=" + std::to_string(left) + "\n");
}

// Holds an exclusive lock on the token's lock file for a PIN check (other processes too).
class FolderLock {
public:
  // Waits until the lock is free. flock belongs to the open file, so two FolderLock objects in one
  // process exclude each other as well. Callers must check held(), since opening or locking can
  // fail.
  explicit FolderLock(const fs::path& folder)
  {
    fd_ = ::open((folder / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // Closing the descriptor releases the lock. The lock file itself stays, so that later logins
  // lock the same file.
  ~FolderLock()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

const char* UsageFile(CertUsage usage, bool key)
{
  if (usage == CertUsage::Signing)
    return key ? "sign.key" : "sign.cer";
  return key ? "enc.key" : "enc.cer";
}

// The checked content of token.ini. SoftToken keeps a copy from the listing and does not read the
// file again.
struct TokenHead {
  std::string serial, label;
  int iterations = 0;
  Bytes salt, verifier;
  int maxTries = 0;
};

// Missing or malformed values fall back to "", 0 or empty bytes, which the range check below then
// refuses, so one test covers absent and wrong values alike. Only the label may be empty. Throws
// TokenError instead of returning a partial head.
TokenHead ReadHead(const fs::path& folder)
{
  std::string refusal;
  const std::optional<IniValues> ini = ReadIniFile(folder / kTokenFile, &refusal);
  if (!ini)
    throw TokenError("token " + folder.filename().string() + ": token.ini unreadable " + refusal);
  TokenHead head;
  head.serial = ini->value("token", "serial").value_or("");
  head.label = ini->value("token", "label").value_or("");
  const std::string kdf = ini->value("pin", "kdf").value_or("");
  head.iterations = ParseStrictInt(ini->value("pin", "iterations").value_or("")).value_or(0);
  head.salt = Unhex(ini->value("pin", "salt").value_or("")).value_or(Bytes{});
  head.verifier = Unhex(ini->value("pin", "verifier").value_or("")).value_or(Bytes{});
  head.maxTries = ParseStrictInt(ini->value("pin", "max_tries").value_or("")).value_or(0);
  if (!ValidName(head.serial) || kdf != "pbkdf2-sha256" || head.iterations < 1000 ||
      head.salt.size() < 8 || head.verifier.size() != kVerifierSize || head.maxTries < 1 ||
      head.maxTries > 99)
    throw TokenError("token " + folder.filename().string() + ": token.ini damaged");
  return head;
}

// One token folder. folder_ and head_ stay unchanged after construction; mutex_ guards pin_ and
// loggedIn_. Certificates and the try counter are read from disk at each call and need no login.
class SoftToken : public Token {
public:
  SoftToken(fs::path folder, TokenHead head) : folder_(std::move(folder)), head_(std::move(head)) {}

  std::string serial() const override { return head_.serial; }
  std::string label() const override { return head_.label; }

  // Lists certificates by container name, signing before encryption within each. A container
  // without a certificate file for a usage is skipped there, but a file that exists and is no
  // certificate fails the whole call.
  std::vector<TokenCertificate> certificates() override
  {
    std::error_code ec;
    if (!fs::is_directory(folder_, ec))
      throw TokenError("token " + head_.serial + " is gone");
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code dec;
      // is_directory follows symbolic links, so links need the separate test to be left out.
      if (ValidName(name) && it->is_directory(dec) && !it->is_symlink(dec))
        names.push_back(name);
    }
    // An error ends the loop just as the last entry does; only `ec` tells a complete list from a
    // broken one.
    if (ec)
      throw TokenError("token " + head_.serial + ": folder unreadable");
    // Directory order is unspecified; sorting keeps the result the same from call to call.
    std::sort(names.begin(), names.end());
    std::vector<TokenCertificate> certs;
    for (const std::string& name : names) {
      for (CertUsage usage : {CertUsage::Signing, CertUsage::Encryption}) {
        const fs::path file = folder_ / name / UsageFile(usage, false);
        std::error_code fec;
        if (!fs::exists(file, fec))
          continue;
        std::optional<Bytes> der = ReadWhole(file);
        if (!der || !IsCertificate(*der))
          throw TokenError("token " + head_.serial + ": certificate " + name + "/" +
                           UsageFile(usage, false) + " unreadable");
        TokenCertificate cert;
        cert.container = name;
        cert.usage = usage;
        // Must come before the next line, which moves the bytes out of `der`.
        cert.algorithm = CertificateAlgorithm(*der);
        cert.der = std::move(*der);
        // Tells only that a key file exists; whether it opens shows at login.
        cert.hasKey = fs::exists(folder_ / name / UsageFile(usage, true), fec);
        certs.push_back(std::move(cert));
      }
    }
    return certs;
  }

  // Checks the PIN, updates the counter, then tries each key file. With a maximum of 3, wrong PINs
  // store 2, 1 and 0 and answer WrongPin, WrongPin and Locked; after that even the right PIN is
  // answered Locked.
  LoginStatus login(const std::string& pin) override
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The earlier login is dropped first, so each failing return below leaves the token logged
    // out.
    forget();
    // Held until the return, so reading, checking and writing the counter are one step to other
    // processes; otherwise two wrong PINs at once could cost a single try.
    FolderLock lock(folder_);
    if (!lock.held())
      return LoginStatus::Failed;
    int left = ReadTriesLeft(folder_);
    if (left < 0) {
      // No state yet (or damaged): count from the maximum, but never answer before it is
      // on disk.
      left = head_.maxTries;
      if (!WriteTriesLeft(folder_, left))
        return LoginStatus::Failed;
    }
    if (left == 0)
      return LoginStatus::Locked;
    Bytes derived = Pbkdf2(pin, head_.salt, head_.iterations);
    // The size test must come first: a failed derivation is empty and must not be read for 32
    // bytes. CRYPTO_memcmp takes the same time wherever the bytes differ.
    const bool right = derived.size() == kVerifierSize &&
                       CRYPTO_memcmp(derived.data(), head_.verifier.data(), kVerifierSize) == 0;
    WipeBytes(derived);
    if (!right) {
      // min keeps a stored count above the maximum from giving extra tries: 9 stored with a
      // maximum of 3 becomes 2.
      left = std::min(left, head_.maxTries) - 1;
      // WrongPin or Locked is answered only once the lower count has been written; if it cannot
      // be, the caller gets Failed.
      if (!WriteTriesLeft(folder_, left)) {
        LogInfo("catoken: token " + head_.serial + ": the PIN counter could not be written");
        return LoginStatus::Failed;
      }
      return left == 0 ? LoginStatus::Locked : LoginStatus::WrongPin;
    }
    // Skips the disk write when the count is already full. A failed reset does not refuse the
    // login; the lower count simply stays.
    if (left != head_.maxTries && !WriteTriesLeft(folder_, head_.maxTries))
      LogInfo("catoken: token " + head_.serial + ": the PIN counter could not be reset");
    // Every key must open under the PIN; none is kept open: each operation opens its key
    // again and frees (and so cleanses) it after.
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!ValidName(name) || !it->is_directory())
        continue;
      for (CertUsage usage : {CertUsage::Signing, CertUsage::Encryption}) {
        const fs::path file = it->path() / UsageFile(usage, true);
        std::error_code fec;
        if (!fs::exists(file, fec))
          continue;
        std::optional<Bytes> der = ReadWhole(file);
        PkeyPtr key = der ? DecryptPrivateKey(*der, pin) : nullptr;
        if (!key) {
          LogInfo("catoken: token " + head_.serial + ": key " + name + "/" +
                  UsageFile(usage, true) + " cannot be opened");
          // The PIN itself was right, so the counter is already back at its maximum and this
          // failure costs no try.
          return LoginStatus::Failed;
        }
      }
    }
    // Set only after the key check, since openKey relies on a logged-in token holding a PIN that
    // its keys accept.
    pin_ = pin;
    loggedIn_ = true;
    return LoginStatus::Ok;
  }

  void logout() override
  {
    std::lock_guard<std::mutex> guard(mutex_);
    forget();
  }

  ~SoftToken() override { forget(); }

  bool loggedIn() const override
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return loggedIn_;
  }

  // Reads without the folder lock, so the number may change right after. A missing counter on an
  // existing token means no try was counted yet and gives the maximum; a counter that exists but
  // cannot be parsed gives -1.
  int triesLeft() override
  {
    const int left = ReadTriesLeft(folder_);
    if (left < 0) {
      std::error_code ec;
      return fs::exists(folder_ / kTokenFile, ec) && !fs::exists(folder_ / kPinState, ec)
                 ? head_.maxTries
                 : -1;
    }
    return left;
  }

  // mutex_ is held only while openKey runs, so a long stream does not block other calls, and a
  // logout meanwhile does not stop an operation that already has its key.
  std::optional<Bytes> signStream(const std::string& container, CertUsage usage,
                                  const DataReader& read) override
  {
    PkeyPtr key = openKey(container, usage);
    return key ? SignStreamWithKey(key.get(), read) : std::nullopt;
  }

  std::optional<Bytes> decrypt(const std::string& container, CertUsage usage,
                               const Bytes& ciphertext) override
  {
    PkeyPtr key = openKey(container, usage);
    return key ? DecryptWithKey(key.get(), ciphertext) : std::nullopt;
  }

private:
  // The key of a container's certificate, opened under the login's PIN for one operation;
  // nullptr when logged out or there is no such key. Freeing the key cleanses it.
  PkeyPtr openKey(const std::string& container, CertUsage usage)
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The container name comes from the caller and becomes part of a path, hence the name check
    // here too.
    if (!loggedIn_ || !ValidName(container))
      return nullptr;
    const fs::path file = folder_ / container / UsageFile(usage, true);
    std::optional<Bytes> der = ReadWhole(file);
    if (!der)
      return nullptr;
    PkeyPtr key = DecryptPrivateKey(*der, pin_);
    if (!key)
      LogInfo("catoken: token " + head_.serial + ": key " + container + "/" +
              UsageFile(usage, true) + " cannot be opened");
    return key;
  }

  // Takes no lock, because mutex_ is not recursive and login and logout already hold it. A new
  // caller must hold it as well.
  void forget()
  {
    WipeSecret(pin_);
    loggedIn_ = false;
  }

  fs::path folder_;
  TokenHead head_;
  // Mutable so that the const loggedIn() can lock it.
  mutable std::mutex mutex_;
  bool loggedIn_ = false;
  std::string pin_; // the login's PIN, wiped at logout and when the token object goes
};

class SoftwareBackend : public TokenBackend {
public:
  explicit SoftwareBackend(fs::path store) : store_(std::move(store)) {}

  // Makes new, logged-out SoftToken objects at each call. A store that does not exist yet is an
  // empty list, but one damaged token.ini throws and fails the whole listing.
  std::vector<std::shared_ptr<Token>> tokens() override
  {
    std::vector<std::shared_ptr<Token>> found;
    std::error_code ec;
    if (!fs::exists(store_, ec))
      return found;
    if (!fs::is_directory(store_, ec))
      throw TokenError("catoken store is not a folder");
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(store_, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code dec;
      if (ValidName(it->path().filename().string()) && it->is_directory(dec) &&
          fs::exists(it->path() / kTokenFile, dec))
        folders.push_back(it->path());
    }
    if (ec)
      throw TokenError("catoken store unreadable");
    for (const fs::path& folder : folders) {
      TokenHead head = ReadHead(folder);
      // Tying the serial to the folder name keeps serials unique in a store, so a folder copied
      // under another name is refused.
      if (head.serial != folder.filename().string())
        throw TokenError("token " + folder.filename().string() + ": serial differs from its folder");
      found.push_back(std::make_shared<SoftToken>(folder, std::move(head)));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a->serial() < b->serial(); });
    return found;
  }

private:
  fs::path store_;
};

// Creates missing parents first, each with mode 0700, and leaves the mode of existing folders
// alone. With only /a present, /a/b/c makes /a/b and then /a/b/c. The recursion ends at an
// existing folder, a name without a parent, or the root, which is its own parent.
void MakePrivateDir(const fs::path& folder)
{
  std::error_code ec;
  if (fs::is_directory(folder, ec))
    return;
  if (folder.has_parent_path() && folder.parent_path() != folder)
    MakePrivateDir(folder.parent_path());
  // EEXIST is accepted because another process may create the folder between the test and this
  // call.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw TokenError("cannot make folder " + folder.string() + ": " + std::strerror(errno));
}

} // namespace

std::unique_ptr<TokenBackend> OpenSoftwareBackend(const SoftwareOptions& options)
{
  return std::make_unique<SoftwareBackend>(options.store);
}

int StoredTriesLeft(const fs::path& tokenFolder) { return ReadTriesLeft(tokenFolder); }

// Creates a token or replaces the one with the same serial, counter included. Bad input throws
// before the store is touched, and the limits match those of ReadHead, so that what is written can
// be read back.
void WriteSoftToken(const fs::path& store, const SoftTokenContents& contents)
{
  if (!ValidName(contents.serial))
    throw TokenError("a token's serial number is 1 to 64 of A-Z a-z 0-9 . _ -");
  if (contents.maxTries < 1 || contents.maxTries > 99)
    throw TokenError("max tries must be 1 to 99");
  // A negative value means a full counter. 0 is allowed and writes a token that is locked from the
  // start.
  const int left = contents.triesLeft < 0 ? contents.maxTries : contents.triesLeft;
  if (left > contents.maxTries)
    throw TokenError("tries left above the maximum");
  if (contents.iterations < 1000)
    throw TokenError("at least 1000 PBKDF2 iterations");
  if (contents.pin.empty())
    throw TokenError("a token needs a PIN");

  // Check and encrypt everything before anything is written.
  struct Prepared {
    std::string container;
    CertUsage usage;
    Bytes certDer;
    Bytes keyDer;
  };
  std::vector<Prepared> prepared;
  std::vector<std::string> seen;
  for (const SoftContainerContents& container : contents.containers) {
    if (!ValidName(container.name))
      throw TokenError("container name \"" + container.name + "\" is not allowed");
    if (std::find(seen.begin(), seen.end(), container.name) != seen.end())
      throw TokenError("container \"" + container.name + "\" twice");
    seen.push_back(container.name);
    bool usageSeen[2] = {false, false};
    for (const SoftCertContents& certContents : container.certs) {
      // A reference into the array, so setting `used` below marks the usage as taken for this
      // container.
      bool& used = usageSeen[certContents.usage == CertUsage::Signing ? 0 : 1];
      if (used)
        throw TokenError("container \"" + container.name + "\": two certificates of one usage");
      used = true;
      X509Ptr cert = ParseCertificate(certContents.certDer);
      if (!cert)
        throw TokenError("container \"" + container.name + "\": not a certificate");
      Prepared item{container.name, certContents.usage, {}, {}};
      unsigned char* der = nullptr;
      // With a null pointer passed in, i2d_X509 allocates the buffer itself, which is why
      // OPENSSL_free follows the copy.
      const int length = i2d_X509(cert.get(), &der);
      if (length <= 0)
        throw TokenError("certificate cannot be encoded");
      item.certDer.assign(der, der + length);
      OPENSSL_free(der);
      // A certificate may come without a key; keyDer then stays empty and no key file is written.
      if (!certContents.keyPkcs8.empty()) {
        PkeyPtr key = ParsePrivateKey(certContents.keyPkcs8);
        if (!key)
          throw TokenError("container \"" + container.name + "\": not a private key");
        // Stops a key from being stored beside a foreign certificate, whose signatures would not
        // verify.
        if (!KeyMatchesCertificate(key.get(), cert.get()))
          throw TokenError("container \"" + container.name + "\": key and certificate differ");
        std::optional<Bytes> encrypted = EncryptPrivateKey(key.get(), contents.pin);
        if (!encrypted)
          throw TokenError("the key cannot be encrypted");
        item.keyDer = std::move(*encrypted);
      }
      prepared.push_back(std::move(item));
    }
  }

  Bytes salt(kSaltSize);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw TokenError("no random bytes");
  Bytes verifier = Pbkdf2(contents.pin, salt, contents.iterations);
  if (verifier.size() != kVerifierSize)
    throw TokenError("PBKDF2 failed");

  MakePrivateDir(store);
  const fs::path final = store / contents.serial;
  const fs::path temp = store / ("." + contents.serial + ".new");
  std::error_code ec;
  // Clears what an interrupted run left behind. MakePrivateDir accepts an existing folder, so old
  // files would otherwise end up in the new token.
  fs::remove_all(temp, ec);
  MakePrivateDir(temp);
  // The label is one line of INI text.
  std::string label = contents.label;
  // A line break would end the value early, and the rest of the label would be read as further INI
  // lines.
  std::replace(label.begin(), label.end(), '\n', ' ');
  std::replace(label.begin(), label.end(), '\r', ' ');
  std::ostringstream ini;
  ini << "[token]\nserial=" << contents.serial << "\nlabel=\"" << label << "\"\n"
      << "[pin]\nkdf=pbkdf2-sha256\niterations=" << contents.iterations
      << "\nsalt=" << Hex(salt.data(), salt.size())
      << "\nverifier=" << Hex(verifier.data(), verifier.size())
      << "\nmax_tries=" << contents.maxTries << "\n";
  bool ok = WriteDurably(temp / kTokenFile, ini.str()) && WriteTriesLeft(temp, left);
  for (const Prepared& item : prepared) {
    if (!ok)
      break;
    MakePrivateDir(temp / item.container);
    ok = WriteDurably(temp / item.container / UsageFile(item.usage, false), item.certDer);
    if (ok && !item.keyDer.empty())
      ok = WriteDurably(temp / item.container / UsageFile(item.usage, true), item.keyDer);
  }
  if (ok) {
    // rename cannot replace a folder that has content, so the old token goes first. This waits
    // until each new file has been written, so an earlier write failure leaves the old token in
    // place.
    fs::remove_all(final, ec);
    fs::rename(temp, final, ec);
    ok = !ec;
  }
  if (!ok) {
    fs::remove_all(temp, ec);
    throw TokenError("token " + contents.serial + " cannot be written into the store");
  }
}

} // namespace corvane::catoken
