#pragma once
// The bid-file crypto routines, the single definition of the key text, the key shares, the
// part names and the encrypted file format on which the encryption server, Corvane's export
// and the tendering platform rely.
//
// - Bid key: 16 bytes, the AES-128 key of the parts. Key text: the key as 32 upper-case
//   hexadecimal digits, high nibble first.
// - Encrypted file format (parts, manifest, digest, publication info): AES-128 (FIPS 197),
//   electronic-codebook mode, no header, PKCS #7 padding: L bytes give 16 * (L / 16 + 1).
//   Decryption checks the padding strictly.
// - Part names: the destination folder, the source's file name, "$", the last three digits of
//   1000 + the part's index and ".cut" (plain) or ".enc" (encrypted). At most 1000 parts.
//
// Every file these routines write goes to a hidden temporary name in its folder (0600,
// exclusive, no link followed) and is renamed when whole; a failing call leaves no output and
// an older file of the target's name as it was. Sizes are 64-bit; memory use is bounded by a
// few MiB of chunks, whatever the file and part sizes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::bidcrypto {

inline constexpr std::size_t kBlockSize = 16;
using Key = std::array<std::uint8_t, 16>;
using Block = std::array<std::uint8_t, 16>;

// The part size of bid packages: 20 MiB.
inline constexpr std::int64_t kPartSize = 20971520;
// Three-digit part numbers: a source needing more parts is refused.
inline constexpr int kMaxParts = 1000;

// A part or encrypted file that cannot be read or written in full, or whose length or padding
// is not the format's.
class BrindleException : public std::runtime_error {
public:
  BrindleException() : std::runtime_error("(BrindleErr:)Invalid file format") {}
};

// A key text that is not exactly 32 hexadecimal digits.
class KeyTextError : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

// OpenSSL reported a failure (the reason is in what()).
class CryptoError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ---- keys -----------------------------------------------------------------------------------

// A fresh key text: a new random GUID's 32 upper-case digits.
std::string NewKeyText();
// The 16 bytes of a key text of exactly 32 hexadecimal digits (either case); KeyTextError
// otherwise.
Key HexToKey(std::string_view keyText);
// Two upper-case hexadecimal digits, high nibble first.
std::string ByteToHex(std::uint8_t byte);
// 32 upper-case hexadecimal digits of the bytes in order.
std::string KeyToHex(const Key& key);

// The AES-128 encryption of one block (no padding, no chaining).
Block EncryptBlock(const Block& block, const Key& key);
// EncryptBlock applied `repeat` times (at least once).
Block EncryptKeyBlock(const Block& block, const Key& key, int repeat);

// ---- key shares -----------------------------------------------------------------------------

// Splits `key` into n + 1 shares of 32 upper-case digits for n share blocks (1 to 16;
// std::invalid_argument otherwise): the key's bytes spread over n blocks (byte j * n + k to
// position j of block k, the rest of a block filled with 16 - p from its first free position
// p), each block encrypted under a fresh random share key R, R as block n, the n + 1 blocks
// interleaved column by column and cut into n + 1 shares. Only all shares together give the key.
std::vector<std::string> SplitKey(const Key& key, int n);

struct KeyShares {
  std::array<std::string, 3> shares; // S1, S2, S3
  std::string joined;                // "S1;S2;S3"
};
// The split into two blocks, as bid packages carry it.
KeyShares SplitKey(const Key& key);

// Replaces the share key R that SplitKey draws; an empty function goes back to random keys.
void SetShareKeyDrawForTesting(std::function<Key()> draw);

// ---- whole files ----------------------------------------------------------------------------

// Encrypts `in` into `out` in the file format. True when `out` was written; the input not
// being readable throws std::system_error (output failures too); no output is left on failure.
bool EncryptFileWithKey(const std::filesystem::path& in, const std::filesystem::path& out, const Key& key);
bool EncryptFileWithKeyText(const std::filesystem::path& in, const std::filesystem::path& out, std::string_view keyText);

// Decrypts a file of the format into `out`; 1. A missing or unreadable input throws
// std::system_error; a length that is not a positive multiple of 16 or a wrong padding throws
// BrindleException. No output is left on failure.
int DecryptFileWithKey(const std::filesystem::path& in, const std::filesystem::path& out, const Key& key);
int DecryptFileHex(const std::filesystem::path& in, const std::filesystem::path& out, std::string_view keyText);

// ---- parts ----------------------------------------------------------------------------------

// The name of part `index` of `source` in `destFolder` with `extension` (".cut" or ".enc").
std::filesystem::path PartFileName(const std::filesystem::path& destFolder, const std::filesystem::path& source,
                                   int index, std::string_view extension);

// Cuts `source` into plain ".cut" parts of `partSize` bytes (the last one shorter, no empty
// part) in `destFolder`; fills `parts` with their full names in order and returns their
// number. -1 when the source does not exist; -2 when it needs more than 1000 parts (nothing
// is written) or when reading or writing fails (a source that ends early, for one); then no
// part is left and `parts` is empty.
int CutFile(const std::filesystem::path& source, const std::filesystem::path& destFolder, std::int64_t partSize,
            std::vector<std::string>& parts);

// What CutAndEncryptFile digests while it reads, when asked.
struct CutDigests {
  std::string fileMd5;              // MD5 of the whole source, 32 upper-case digits
  std::vector<std::string> partMd5; // MD5 of each encrypted part file, in part order
};

// Cuts `source` into parts and encrypts each with the key text straight into its ".enc" file
// (no plain part is written); `parts` gets the ".enc" names in order. The source is read once,
// its MD5 and the encrypted parts' MD5s (`digests`, when given) computed on the way; a few
// workers encrypt, digest and write parts in parallel. Returns the number of parts (0 for an
// empty source); -1 when the source does not exist or the cipher reports a failure; -2 when
// the source needs more than 1000 parts (refused before anything is written) or anything else
// fails (a source that shrinks while read, a write that fails). On failure no part is left
// and `parts` is empty. A bad key text throws KeyTextError before anything is done.
int CutAndEncryptFile(const std::filesystem::path& source, const std::filesystem::path& destFolder,
                      std::int64_t partSize, std::vector<std::string>& parts, std::string_view keyText,
                      CutDigests* digests = nullptr);

// Joins the files of `parts` in order into `target`. False when a part is missing or cannot be
// read in full or the target cannot be written; then no target is made (an older file of that
// name stays as it was). Never throws.
bool JoinParts(const std::vector<std::string>& parts, const std::filesystem::path& target);

// Decrypts the ".enc" parts in order straight into `target`, the joined file's MD5 (32
// upper-case digits) into `joinedMd5` when given. Once the target is whole the encrypted
// parts are deleted and each entry of `parts` takes its ".cut" name (no such file is
// written). A missing or unreadable part throws std::system_error, a part of the wrong length
// or padding BrindleException, a bad key text KeyTextError; false when the target cannot be
// written. On failure (thrown or false) no target is made and the parts and the list stay.
bool DecryptAndJoinParts(std::vector<std::string>& parts, const std::filesystem::path& target,
                         std::string_view keyText, std::string* joinedMd5 = nullptr);

// Called by the cutting routines before each read of the source with the offset about to be
// read (empty: nothing). For tests that change the source while it is read.
void SetBeforeReadForTesting(std::function<void(std::int64_t offset)> hook);

// How many workers encrypt parts in parallel (at least 1; 0 goes back to the default, a few
// below the processor count). For tests and benchmarks.
void SetPartWorkersForTesting(int workers);

} // namespace corvane::bidcrypto
