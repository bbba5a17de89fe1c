#pragma once
// What the bid-file routines share (not part of the interface): files written under a
// temporary name and renamed when whole, reading in full, and the streaming encryptor and
// decryptor of the file format (AES-128-ECB, PKCS #7).

#include "bidcrypto/bidencdec.h"
#include "bidcrypto/ossl_p.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane::bidcrypto::detail {

// A file being written: made in the target's folder under a fresh hidden name (mode 0600,
// O_EXCL, O_NOFOLLOW), renamed over the target by commit(); removed when the object goes
// without a commit. So nothing half-written ever carries the target's name.
class PendingFile {
public:
  explicit PendingFile(std::filesystem::path target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Appends the bytes (std::system_error when the system refuses).
  void write(const void* data, std::size_t size);
  // Closes the file and renames it over the target (std::system_error when that fails; the
  // temporary file is then removed).
  void commit();
  const std::filesystem::path& target() const { return target_; }

private:
  void discard();
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
};

// An open file for reading (links followed); std::system_error when it cannot be opened or
// is not a regular file.
class InputFile {
public:
  explicit InputFile(const std::filesystem::path& file);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::int64_t size() const { return size_; }
  // Reads up to `size` bytes; fewer only at the end of the file.
  std::size_t read(void* data, std::size_t size);
  // Reads exactly `size` bytes; BrindleException when the file ends first.
  void readFully(void* data, std::size_t size);

private:
  int fd_ = -1;
  std::int64_t size_ = 0;
};

// The file format's encryption of a stream of any length: whole blocks are encrypted as they
// come, the last partial block is padded by finish().
class StreamEncryptor {
public:
  explicit StreamEncryptor(const Key& key) : aes_(key, true) {}
  // Encrypts what `data` completes into `out` (resized), holding back a partial block.
  void update(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
  // The last block with its padding (16 bytes).
  void finish(std::vector<std::uint8_t>& out);

private:
  ossl::Aes128Ecb aes_;
  std::uint8_t carry_[kBlockSize] = {};
  std::size_t carried_ = 0;
};

// The number of padding bytes of the last decrypted block, checked strictly: 1 to 16, each of
// that value; BrindleException otherwise.
std::size_t PaddingOf(const std::uint8_t* lastBlock);

// Decrypts a file of the format chunk by chunk, handing the plaintext to `sink` in order. The
// file's length must be a positive multiple of 16 and its padding right (BrindleException);
// a file that cannot be opened or read throws std::system_error.
void DecryptFileChunks(const std::filesystem::path& file, const Key& key,
                       const std::function<void(const std::uint8_t*, std::size_t)>& sink);

// The chunk size of streaming reads and writes.
inline constexpr std::size_t kChunk = std::size_t{1} << 20;

// Encrypts `plain` from memory into `target` (written whole or not at all).
void EncryptBytesToFile(const std::string& plain, const std::filesystem::path& target, const Key& key);
// Decrypts a whole file into memory.
std::string DecryptFileToBytes(const std::filesystem::path& file, const Key& key);

} // namespace corvane::bidcrypto::detail
