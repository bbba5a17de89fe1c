/*
 * Puts OpenSSL's cipher, digest, random and Base64 calls behind small types and functions that
 * report failure as CryptoError. Each cipher or digest object owns one OpenSSL context from
 * constructor to destructor and changes it with every call. Results where 1 means success go
 * through Check, which leaves to Fail to build the message from OpenSSL's error queue.
 */
#include "bidcrypto/ossl_p.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace corvane::bidcrypto::ossl {

namespace {

[[noreturn]] void Fail(const char* call)
{
  std::string reason = call;
  // This takes the oldest queued error; the queue is emptied further down so that leftovers are
  // not reported as the reason for a later failure.
  const unsigned long e = ERR_get_error();
  if (e != 0) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    reason += ": ";
    reason += text;
  }
  ERR_clear_error();
  throw CryptoError(reason);
}

void Check(int result, const char* call)
{
  if (result != 1)
    Fail(call);
}

} // namespace

Aes128Ecb::Aes128Ecb(const Key& key, bool encrypt)
{
  ctx_ = EVP_CIPHER_CTX_new();
  if (ctx_ == nullptr)
    Fail("EVP_CIPHER_CTX_new");
  try {
    Check(EVP_CipherInit_ex(ctx_, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0),
          "EVP_CipherInit_ex");
    // With padding on, decryption would hold back the last block until a final call, which run()
    // does not make. With it off, each update returns as many bytes as it was given, and run()
    // checks for that.
    Check(EVP_CIPHER_CTX_set_padding(ctx_, 0), "EVP_CIPHER_CTX_set_padding");
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the context has to be
    // freed here.
    EVP_CIPHER_CTX_free(ctx_);
    throw;
  }
}

Aes128Ecb::~Aes128Ecb() { EVP_CIPHER_CTX_free(ctx_); }

void Aes128Ecb::run(const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
  if (size % kBlockSize != 0)
    throw CryptoError("AES-128-ECB: " + std::to_string(size) + " bytes are not whole blocks");
  // EVP_CipherUpdate takes an int; large buffers go in slices of whole blocks.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  while (size > 0) {
    const std::size_t n = size < kSlice ? size : kSlice;
    int got = 0;
    Check(EVP_CipherUpdate(ctx_, out, &got, in, static_cast<int>(n)), "EVP_CipherUpdate");
    if (static_cast<std::size_t>(got) != n)
      throw CryptoError("EVP_CipherUpdate: " + std::to_string(got) + " of " + std::to_string(n) + " bytes");
    in += n;
    out += n;
    size -= n;
  }
}

Md5::Md5()
{
  ctx_ = EVP_MD_CTX_new();
  if (ctx_ == nullptr)
    Fail("EVP_MD_CTX_new");
  if (EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx_);
    Fail("EVP_DigestInit_ex");
  }
}

Md5::~Md5() { EVP_MD_CTX_free(ctx_); }

void Md5::update(const void* data, std::size_t size)
{
  Check(EVP_DigestUpdate(ctx_, data, size), "EVP_DigestUpdate");
}

std::string Md5::finishHex()
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Check(EVP_DigestFinal_ex(ctx_, digest, &length), "EVP_DigestFinal_ex");
  // A finished context takes no more data until it is initialised again; this is what lets the
  // object be reused for the next digest.
  Check(EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr), "EVP_DigestInit_ex");
  std::string hex;
  for (unsigned int i = 0; i < length; ++i)
    hex += ByteToHex(digest[i]);
  return hex;
}

void RandomBytes(std::uint8_t* out, std::size_t size)
{
  // RAND_bytes takes an int, so a larger size would not survive the cast below.
  if (size > static_cast<std::size_t>(INT_MAX))
    throw CryptoError("RAND_bytes: too many bytes asked");
  Check(RAND_bytes(out, static_cast<int>(size)), "RAND_bytes");
}

std::string Base64(const std::string& bytes)
{
  std::string out;
  constexpr std::size_t kIn = 3 * 16384; // whole groups of three bytes per call
  // 49152 bytes in give 65536 characters out, and EVP_EncodeBlock also writes a terminating NUL
  // that it does not count. Only the last slice can be padded, since the earlier ones are whole
  // groups of three.
  unsigned char buffer[kIn / 3 * 4 + 1];
  for (std::size_t at = 0; at < bytes.size(); at += kIn) {
    const std::size_t n = bytes.size() - at < kIn ? bytes.size() - at : kIn;
    const int got = EVP_EncodeBlock(buffer, reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n));
    if (got < 0)
      Fail("EVP_EncodeBlock");
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
  }
  return out;
}

void Wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

} // namespace corvane::bidcrypto::ossl
