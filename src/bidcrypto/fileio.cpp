/*
 * Reads, encrypts and decrypts files piecewise and puts finished files in place. PendingFile
 * writes to a temporary file beside the target; commit() renames it over the target, and
 * destruction without a commit deletes it. StreamEncryptor carries an incomplete block from one
 * update() to the next, so finish() must come last to pad it. DecryptFileChunks reads through
 * InputFile and hands plain text to a sink chunk by chunk.
 */
#include "bidcrypto/fileio_p.h"

#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace corvane::bidcrypto::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWriteSlice = 64 * 1024;

[[noreturn]] void SystemFail(const std::string& what, const fs::path& file)
{
  throw std::system_error(errno, std::generic_category(), what + " \"" + file.string() + "\"");
}

} // namespace

PendingFile::PendingFile(fs::path target) : target_(std::move(target))
{
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
    // The target's name is kept in the temporary one while the two fit a file name.
    const std::string name = target_.filename().string();
    // Names up to 200 bytes leave room for the dots, the GUID and ".tmp" within the usual 255-byte
    // limit. Staying in the target's folder lets commit() rename within one file system.
    temp_ = folder / ((name.size() <= 200 ? "." + name + "." : std::string(".")) + NewGuidText() + ".tmp");
    // O_EXCL turns a name clash into EEXIST, which is retried with a new GUID, up to eight
    // attempts; other errors end the loop.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EEXIST)
      break;
  }
  if (fd_ < 0) {
    temp_.clear();
    SystemFail("cannot create a file beside", target_);
  }
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard()
{
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  if (!temp_.empty())
    ::unlink(temp_.c_str());
  temp_.clear();
}

void PendingFile::write(const void* data, std::size_t size)
{
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // Slices of 64 KiB: some kernels copy larger writes into the page cache many times slower.
    const ssize_t n = ::write(fd_, p, std::min<std::size_t>(size, kWriteSlice));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      SystemFail("cannot write", target_);
    if (n == 0) {
      // A write of zero bytes sets no errno and would repeat forever, so it is reported as an I/O
      // error.
      errno = EIO;
      SystemFail("cannot write", target_);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void PendingFile::commit()
{
  const int fd = fd_;
  // Given up before close(), so that discard() cannot close the same descriptor number a second
  // time.
  fd_ = -1;
  if (::close(fd) != 0) {
    // discard() calls unlink(), which may change errno before SystemFail reports it.
    const int e = errno;
    discard();
    errno = e;
    SystemFail("cannot write", target_);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int e = errno;
    discard();
    errno = e;
    SystemFail("cannot put in place", target_);
  }
  // The temporary name no longer exists; clearing it leaves the destructor nothing to unlink.
  temp_.clear();
}

InputFile::InputFile(const fs::path& file)
{
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0)
    SystemFail("cannot open", file);
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    SystemFail("cannot read", file);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    errno = EINVAL;
    SystemFail("not a file:", file);
  }
  size_ = st.st_size;
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile()
{
  if (fd_ >= 0)
    ::close(fd_);
}

std::size_t InputFile::read(void* data, std::size_t size)
{
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  // One read() may return less than asked, so a result below `size` means the end of the file.
  while (got < size) {
    const ssize_t n = ::read(fd_, p + got, size - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw std::system_error(errno, std::generic_category(), "read");
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void InputFile::readFully(void* data, std::size_t size)
{
  if (read(data, size) != size)
    throw BrindleException();
}

void StreamEncryptor::update(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
  // With 5 bytes carried and 30 new ones, `out` gets 32: 11 bytes complete the carried block, 16
  // more are encrypted directly and 3 are carried on. Earlier contents of `out` are replaced.
  out.resize(((carried_ + size) / kBlockSize) * kBlockSize);
  std::size_t at = 0;
  if (carried_ > 0) {
    const std::size_t take = std::min(kBlockSize - carried_, size);
    std::memcpy(carry_ + carried_, data, take);
    carried_ += take;
    data += take;
    size -= take;
    if (carried_ < kBlockSize)
      return;
    aes_.run(carry_, out.data(), kBlockSize);
    carried_ = 0;
    at = kBlockSize;
  }
  const std::size_t whole = size / kBlockSize * kBlockSize;
  aes_.run(data, out.data() + at, whole);
  std::memcpy(carry_, data + whole, size - whole);
  carried_ = size - whole;
}

void StreamEncryptor::finish(std::vector<std::uint8_t>& out)
{
  // Three carried bytes get 13 bytes of value 13; with none carried, a whole block of 16s is
  // added.
  const auto pad = static_cast<std::uint8_t>(kBlockSize - carried_);
  std::memset(carry_ + carried_, pad, pad);
  out.resize(kBlockSize);
  aes_.run(carry_, out.data(), kBlockSize);
  carried_ = 0;
  ossl::Wipe(carry_, sizeof carry_);
}

std::size_t PaddingOf(const std::uint8_t* lastBlock)
{
  const std::uint8_t pad = lastBlock[kBlockSize - 1];
  if (pad < 1 || pad > kBlockSize)
    throw BrindleException();
  for (std::size_t i = kBlockSize - pad; i < kBlockSize; ++i)
    if (lastBlock[i] != pad)
      throw BrindleException();
  return pad;
}

void DecryptFileChunks(const fs::path& file, const Key& key,
                       const std::function<void(const std::uint8_t*, std::size_t)>& sink)
{
  InputFile in(file);
  const std::int64_t size = in.size();
  // Even empty plain text encrypts to one padding block, so a file of length zero is refused too.
  if (size <= 0 || size % static_cast<std::int64_t>(kBlockSize) != 0)
    throw BrindleException();
  ossl::Aes128Ecb aes(key, false);
  std::vector<std::uint8_t> chunk(std::min<std::int64_t>(size, static_cast<std::int64_t>(kChunk)));
  for (std::int64_t left = size; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
    in.readFully(chunk.data(), n);
    aes.run(chunk.data(), chunk.data(), n);
    left -= static_cast<std::int64_t>(n);
    std::size_t keep = n;
    // Only the last chunk holds padding, so earlier chunks have reached the sink before a wrong
    // padding throws; callers must hold back their result until this function returns. A file of
    // one full padding block gives the sink zero bytes.
    if (left == 0)
      keep -= PaddingOf(chunk.data() + n - kBlockSize);
    sink(chunk.data(), keep);
  }
  ossl::Wipe(chunk.data(), chunk.size());
}

void EncryptBytesToFile(const std::string& plain, const fs::path& target, const Key& key)
{
  StreamEncryptor enc(key);
  std::vector<std::uint8_t> out;
  PendingFile file(target);
  enc.update(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), out);
  file.write(out.data(), out.size());
  // finish() resizes `out` to a single block, so update()'s output has to be written first.
  enc.finish(out);
  file.write(out.data(), out.size());
  file.commit();
}

std::string DecryptFileToBytes(const fs::path& file, const Key& key)
{
  std::string plain;
  DecryptFileChunks(file, key, [&](const std::uint8_t* data, std::size_t size) {
    plain.append(reinterpret_cast<const char*>(data), size);
  });
  return plain;
}

} // namespace corvane::bidcrypto::detail
