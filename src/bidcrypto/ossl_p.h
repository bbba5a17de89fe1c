#pragma once
// The one place the bid-file crypto reaches OpenSSL: AES-128 in electronic-codebook mode
// without padding (the callers pad themselves) and MD5. Every OpenSSL call is checked; a call
// that fails throws CryptoError with OpenSSL's reason. One object per thread.

#include "bidcrypto/bidencdec.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace corvane::bidcrypto::ossl {

// AES-128-ECB over whole blocks.
class Aes128Ecb {
public:
  Aes128Ecb(const Key& key, bool encrypt);
  ~Aes128Ecb();
  Aes128Ecb(const Aes128Ecb&) = delete;
  Aes128Ecb& operator=(const Aes128Ecb&) = delete;

  // Transforms `size` bytes (a multiple of 16) from `in` into `out` (the same buffer is fine).
  void run(const std::uint8_t* in, std::uint8_t* out, std::size_t size);

private:
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

class Md5 {
public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(const void* data, std::size_t size);
  // The digest as 32 upper-case hexadecimal digits; the object starts afresh afterwards.
  std::string finishHex();

private:
  EVP_MD_CTX* ctx_ = nullptr;
};

// `size` bytes from the system's random generator (RAND_bytes).
void RandomBytes(std::uint8_t* out, std::size_t size);

// Base64 (RFC 4648 alphabet, "=" padding) without line breaks.
std::string Base64(const std::string& bytes);

// Wipes a buffer that held key material.
void Wipe(void* data, std::size_t size);

} // namespace corvane::bidcrypto::ossl
