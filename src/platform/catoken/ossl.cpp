/*
 * Turns DER or PEM bytes into OpenSSL certificates and keys, stores private keys encrypted under a
 * PIN, and signs, encrypts and decrypts with them. AlgorithmOfKey sorts a key into RSA, SM2 or
 * neither, and the signing and cipher functions take their digest, padding or identifier from that
 * answer. Failures come back as nullptr, nullopt or false, with no OpenSSL detail. Clearing
 * OpenSSL's per-thread error queue after an operation keeps its errors from being taken for those
 * of a later call.
 */
#include "platform/catoken/ossl_p.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>

namespace corvane::catoken {

namespace {
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

BioPtr ReadBio(const Bytes& data)
{
  // The BIO reads straight from the caller's buffer without copying it, so `data` must outlive the
  // BIO.
  return BioPtr(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

bool LooksLikePem(const Bytes& data)
{
  static const char kBegin[] = "-----BEGIN";
  const std::string_view view(reinterpret_cast<const char*>(data.data()), data.size());
  // The marker may stand anywhere, because PEM files can carry explanatory text ahead of it.
  return view.find(kBegin) != std::string_view::npos;
}

const char kSm2Id[] = "1234567812345678";
} // namespace

void WipeBytes(Bytes& bytes)
{
  // OPENSSL_cleanse is not optimised away as a plain memset could be. It has to run before
  // clear(), which sets the size to 0.
  if (!bytes.empty())
    OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

X509Ptr ParseCertificate(const Bytes& data)
{
  if (data.empty())
    return nullptr;
  if (LooksLikePem(data)) {
    BioPtr bio = ReadBio(data);
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    return cert;
  }
  // d2i_X509 moves this pointer past what it parsed, which the length check below relies on: a
  // 900-byte certificate in a 902-byte buffer leaves it 2 bytes short of the end, and the input is
  // refused.
  const unsigned char* p = data.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(data.size())));
  ERR_clear_error();
  if (cert && p != data.data() + data.size())
    return nullptr; // trailing bytes: not one whole certificate
  return cert;
}

KeyAlgorithm AlgorithmOfKey(const EVP_PKEY* key, const X509*)
{
  if (!key)
    return KeyAlgorithm::Other;
  if (EVP_PKEY_is_a(key, "RSA"))
    return KeyAlgorithm::Rsa;
  if (EVP_PKEY_is_a(key, "SM2"))
    return KeyAlgorithm::Sm2;
  // An SM2 key can also present itself as a plain EC key, and then only its curve name tells. A
  // key on another curve, such as P-256, ends as Other.
  if (EVP_PKEY_is_a(key, "EC")) {
    char group[64] = {0};
    std::size_t length = 0;
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1 &&
        std::strcmp(group, "SM2") == 0)
      return KeyAlgorithm::Sm2;
  }
  return KeyAlgorithm::Other;
}

PkeyPtr ParsePrivateKey(const Bytes& data)
{
  if (data.empty())
    return nullptr;
  BioPtr bio = ReadBio(data);
  PkeyPtr key;
  if (LooksLikePem(data)) {
    // An empty passphrase callback result: an encrypted PEM is refused instead of prompting.
    key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char*, int, int, void*) { return 0; },
                                      nullptr));
  } else {
    key.reset(d2i_PrivateKey_bio(bio.get(), nullptr));
  }
  ERR_clear_error();
  return key;
}

std::optional<Bytes> EncryptPrivateKey(EVP_PKEY* key, const std::string& pin)
{
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !key)
    return std::nullopt;
  std::string pass = pin; // OpenSSL wants a writable buffer
  // With no callback given, OpenSSL takes the last argument as the NUL-terminated passphrase, so
  // it does not prompt.
  const int ok = i2d_PKCS8PrivateKey_bio(bio.get(), key, EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                         pass.data());
  OPENSSL_cleanse(pass.data(), pass.size());
  if (ok != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  // This memory belongs to the BIO, so the bytes are copied out before the BIO is freed on return.
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return Bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + length);
}

PkeyPtr DecryptPrivateKey(const Bytes& der, const std::string& pin)
{
  BioPtr bio = ReadBio(der);
  std::string pass = pin;
  PkeyPtr key(d2i_PKCS8PrivateKey_bio(bio.get(), nullptr, nullptr, pass.data()));
  OPENSSL_cleanse(pass.data(), pass.size());
  ERR_clear_error();
  return key;
}

bool KeyMatchesCertificate(EVP_PKEY* key, X509* cert)
{
  if (!key || !cert)
    return false;
  // EVP_PKEY_eq gives 0 for different keys and negative values for keys it cannot compare, hence
  // the test for exactly 1. The certificate keeps ownership of its public key.
  const int same = EVP_PKEY_eq(key, X509_get0_pubkey(cert));
  ERR_clear_error();
  return same == 1;
}

std::optional<Bytes> SignWithKey(EVP_PKEY* key, const Bytes& data)
{
  return SignStreamWithKey(key, ReadFromBytes(data));
}

std::optional<Bytes> SignStreamWithKey(EVP_PKEY* key, const DataReader& read)
{
  if (!key)
    return std::nullopt;
  const KeyAlgorithm algorithm = AlgorithmOfKey(key);
  PkeyCtxPtr sm2ctx; // outlives the digest context that uses it
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md)
    return std::nullopt;
  // Stays 0 for a key that is neither SM2 nor RSA, so nothing is read and the result is nullopt.
  int ok = 0;
  if (algorithm == KeyAlgorithm::Sm2) {
    // The distinguishing identifier goes on a key context that the digest context then uses
    // (the way OpenSSL 3.0 takes it).
    sm2ctx.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    // The size less 1 leaves out the terminating NUL: 16 bytes of identifier. They enter the SM3
    // digest, so a verifier must use the same ones.
    ok = sm2ctx && EVP_PKEY_CTX_set1_id(sm2ctx.get(), kSm2Id, sizeof kSm2Id - 1) == 1 ? 1 : 0;
    if (ok == 1) {
      EVP_MD_CTX_set_pkey_ctx(md.get(), sm2ctx.get());
      ok = EVP_DigestSignInit_ex(md.get(), nullptr, "SM3", nullptr, nullptr, key, nullptr);
    }
  } else if (algorithm == KeyAlgorithm::Rsa) {
    // Owned by the digest context, so it is not freed here.
    EVP_PKEY_CTX* pctx = nullptr;
    ok = EVP_DigestSignInit_ex(md.get(), &pctx, "SHA256", nullptr, nullptr, key, nullptr);
    if (ok == 1)
      ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
  }
  std::vector<std::uint8_t> buffer(kReadChunk);
  while (ok == 1) {
    // An empty optional means the read failed and drops the signature; 0 means the end of the
    // data. A reader that fills the buffer delivers 150000 bytes as 65536, 65536 and 18928.
    const std::optional<std::size_t> n = read(buffer.data(), buffer.size());
    if (!n) {
      ok = 0;
      break;
    }
    if (*n == 0)
      break;
    ok = EVP_DigestSignUpdate(md.get(), buffer.data(), *n);
  }
  // The first Final call only asks for the largest size, the second signs and sets the real one.
  // An SM2 signature in DER varies in length: 72 bytes may be reserved and 71 written, so the
  // buffer is cut afterwards.
  std::size_t length = 0;
  if (ok == 1)
    ok = EVP_DigestSignFinal(md.get(), nullptr, &length);
  Bytes signature(length);
  if (ok == 1)
    ok = EVP_DigestSignFinal(md.get(), signature.data(), &length);
  ERR_clear_error();
  if (ok != 1)
    return std::nullopt;
  signature.resize(length);
  return signature;
}

std::optional<Bytes> DecryptWithKey(EVP_PKEY* key, const Bytes& ciphertext)
{
  if (!key || ciphertext.empty())
    return std::nullopt;
  const KeyAlgorithm algorithm = AlgorithmOfKey(key);
  if (algorithm == KeyAlgorithm::Other)
    return std::nullopt;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  int ok = ctx ? EVP_PKEY_decrypt_init(ctx.get()) : 0;
  // Padding is an RSA setting; an SM2 context goes without it.
  if (ok == 1 && algorithm == KeyAlgorithm::Rsa)
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
  // The size asked first is an upper bound: for a 2048-bit RSA key it is 256, while a 16-byte
  // session key comes out as 16, to which the buffer is cut.
  std::size_t length = 0;
  if (ok == 1)
    ok = EVP_PKEY_decrypt(ctx.get(), nullptr, &length, ciphertext.data(), ciphertext.size());
  Bytes plain(length);
  if (ok == 1)
    ok = EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, ciphertext.data(), ciphertext.size());
  ERR_clear_error();
  if (ok != 1) {
    // A failed call may have left part of the plaintext in the buffer.
    WipeBytes(plain);
    return std::nullopt;
  }
  plain.resize(length);
  return plain;
}

std::optional<Bytes> EncryptForKey(EVP_PKEY* key, const Bytes& plaintext)
{
  if (!key)
    return std::nullopt;
  const KeyAlgorithm algorithm = AlgorithmOfKey(key);
  if (algorithm == KeyAlgorithm::Other)
    return std::nullopt;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  int ok = ctx ? EVP_PKEY_encrypt_init(ctx.get()) : 0;
  // This padding takes at least 11 bytes of the block, so a 2048-bit RSA key encrypts at most 245
  // bytes; longer input gives nullopt.
  if (ok == 1 && algorithm == KeyAlgorithm::Rsa)
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
  std::size_t length = 0;
  if (ok == 1)
    ok = EVP_PKEY_encrypt(ctx.get(), nullptr, &length, plaintext.data(), plaintext.size());
  Bytes out(length);
  if (ok == 1)
    ok = EVP_PKEY_encrypt(ctx.get(), out.data(), &length, plaintext.data(), plaintext.size());
  ERR_clear_error();
  if (ok != 1)
    return std::nullopt;
  out.resize(length);
  return out;
}

} // namespace corvane::catoken
