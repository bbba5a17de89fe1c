/*
 * Encrypts, cuts, joins and decrypts files with a 16-byte key, given raw or as 32 hexadecimal
 * digits, and splits such a key into interleaved text shares. The simple file routines work on the
 * calling thread. The encrypting cut and the decrypting join read there too, but pass chunks from
 * a bounded pool through queues to threads that encrypt, digest or write. After a failure the
 * queues are still drained, and a null chunk ends each stream before the threads are joined.
 * Output goes to pending files, which must be committed once complete.
 */
#include "bidcrypto/bidencdec.h"

#include "bidcrypto/fileio_p.h"
#include "bidcrypto/ossl_p.h"
#include "core/files.h"
#include "core/log4me.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace corvane::bidcrypto {

namespace fs = std::filesystem;
using detail::InputFile;
using detail::kChunk;
using detail::PendingFile;

namespace {

// Guards shareKeyDraw and beforeRead; partWorkers is atomic and needs no lock.
std::mutex seamMutex;
std::function<Key()> shareKeyDraw;
std::atomic<int> partWorkers{0};
std::function<void(std::int64_t)> beforeRead;

// The hook is copied under the lock and called without it, so it may block or call the setters
// without a deadlock. An exception from it is handled by the cutting routines like a failed read.
void BeforeRead(std::int64_t offset)
{
  std::function<void(std::int64_t)> hook;
  {
    std::lock_guard<std::mutex> lock(seamMutex);
    hook = beforeRead;
  }
  if (hook)
    hook(offset);
}

// A draw function that has been set replaces the random bytes. It runs with seamMutex held, so it
// must not call the setters that take this mutex.
Key DrawShareKey()
{
  {
    std::lock_guard<std::mutex> lock(seamMutex);
    if (shareKeyDraw)
      return shareKeyDraw();
  }
  Key r{};
  ossl::RandomBytes(r.data(), r.size());
  return r;
}

int HexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// ---- the parallel stages: chunks from a bounded pool, handed through queues --------------

struct Chunk {
  // The buffer keeps its full kChunk length through every reuse; only the first size bytes belong
  // to the current contents.
  std::vector<std::uint8_t> data;
  std::size_t size = 0;
  int part = 0;
  bool first = false; // the part's first chunk
  bool last = false;  // the part's last chunk
  // Consumers that still have to finish with the chunk. It must be set before the chunk is pushed,
  // because a consumer may release it at once.
  std::atomic<int> refs{0};
};

// At most `limit` chunks of kChunk bytes exist; take() waits for one to come back.
class ChunkPool {
public:
  explicit ChunkPool(std::size_t limit) : limit_(limit) {}
  // Allocates until the limit is reached, then waits for release(). That wait ends only if
  // consumers keep returning chunks, even after a failure. A reused chunk still carries its old
  // fields.
  Chunk* take()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (free_.empty() && all_.size() < limit_) {
      all_.push_back(std::make_unique<Chunk>());
      all_.back()->data.resize(kChunk);
      return all_.back().get();
    }
    ready_.wait(lock, [&] { return !free_.empty(); });
    Chunk* c = free_.back();
    free_.pop_back();
    return c;
  }
  // One holder is done with the chunk; the last one gives it back.
  void release(Chunk* c)
  {
    // fetch_sub returns the count before the subtraction: of two holders the first sees 2 and
    // leaves, the second sees 1 and returns the chunk.
    if (c->refs.fetch_sub(1) != 1)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(c);
    ready_.notify_one();
  }
  ~ChunkPool()
  {
    // The buffers have held plaintext and are wiped before their memory goes. The threads using
    // the pool must be joined by then.
    for (auto& c : all_)
      ossl::Wipe(c->data.data(), c->data.size());
  }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<Chunk>> all_;
  std::vector<Chunk*> free_;
  std::size_t limit_;
};

// Chunks in order to one consumer; nullptr ends the stream.
class ChunkQueue {
public:
  // The queue has no bound of its own; the pool's limit caps how many chunks can wait here.
  void push(Chunk* c)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(c);
    ready_.notify_one();
  }
  // Blocks until something arrives, so a producer that stopped without pushing nullptr would leave
  // its consumer waiting for good.
  Chunk* pop()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    Chunk* c = items_.front();
    items_.pop_front();
    return c;
  }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Chunk*> items_;
};

// The first failure of any stage; the others keep draining their queues without working.
class Failure {
public:
  // Later exceptions are dropped. The exception is stored before the flag is raised, so whoever
  // sees failed() also finds it in error().
  void set(std::exception_ptr e)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_)
      error_ = std::move(e);
    failed_ = true;
  }
  bool failed() const { return failed_.load(); }
  std::exception_ptr error() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

private:
  mutable std::mutex mutex_;
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
};

// Chunks of 1 MiB; 24 of them bound the memory of a cut or a join.
constexpr std::size_t kPoolChunks = 24;

// Digests every chunk of the stream in order.
void DigestStage(ChunkQueue& queue, ChunkPool& pool, Failure& failure, std::string& md5Hex)
{
  // An exception leaving a thread function would terminate the program, hence the try blocks. If
  // creating the digest fails, the flag is set and the loop below never touches the empty
  // optional.
  std::optional<ossl::Md5> md5;
  try {
    md5.emplace();
  } catch (...) {
    failure.set(std::current_exception());
  }
  // The continue still runs the release step, so chunks return to the pool after a failure and a
  // reader waiting in take() is not stuck.
  for (Chunk* c; (c = queue.pop()) != nullptr; pool.release(c)) {
    if (failure.failed())
      continue;
    try {
      md5->update(c->data.data(), c->size);
    } catch (...) {
      failure.set(std::current_exception());
    }
  }
  if (!failure.failed()) {
    try {
      md5Hex = md5->finishHex();
    } catch (...) {
      failure.set(std::current_exception());
    }
  }
}

int WorkerCount()
{
  const int set = partWorkers.load();
  if (set > 0)
    return set;
  // hardware_concurrency may report 0, which becomes -2 and is clamped to 1; 4 cores give 2
  // workers, 8 cores give 4.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 2, 1, 4);
}

void LogFailure(const char* what, const std::exception_ptr& e)
{
  // Rethrowing gives access to the message inside the exception_ptr, which must not be null.
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    LogInfo(std::string(what) + ": " + x.what());
  } catch (...) {
    LogInfo(std::string(what) + ": unknown failure");
  }
}

void RemoveFiles(const std::vector<fs::path>& files)
{
  for (const fs::path& f : files)
    ::unlink(f.c_str());
}

int PartCountFor(std::int64_t size, std::int64_t partSize)
{
  // Rounds up without enlarging size first, so nothing can overflow: 10 bytes in parts of 4 give 2
  // + 1 = 3, and an empty file gives 0. partSize must be above zero, which the callers check
  // beforehand.
  const std::int64_t count = size / partSize + (size % partSize != 0 ? 1 : 0);
  return count > kMaxParts ? -1 : static_cast<int>(count);
}

} // namespace

// ---- keys -------------------------------------------------------------------------------------

std::string NewKeyText() { return NewGuidText(); }

Key HexToKey(std::string_view keyText)
{
  if (keyText.size() != 32)
    throw KeyTextError("a key text has 32 hexadecimal digits, not " + std::to_string(keyText.size()));
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    // Each pair of digits makes one byte: "1F" gives 1 * 16 + 15 = 31. The position in the error
    // counts from 0 and names the first bad digit of the pair.
    const int hi = HexDigit(keyText[2 * i]), lo = HexDigit(keyText[2 * i + 1]);
    if (hi < 0 || lo < 0)
      throw KeyTextError("a key text holds only hexadecimal digits (position " + std::to_string(hi < 0 ? 2 * i : 2 * i + 1) + ")");
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

std::string ByteToHex(std::uint8_t byte)
{
  static const char digits[] = "0123456789ABCDEF";
  // The high four bits come first: 0x3A gives "3A".
  return {digits[byte >> 4], digits[byte & 0x0F]};
}

std::string KeyToHex(const Key& key)
{
  std::string text;
  for (std::uint8_t b : key)
    text += ByteToHex(b);
  return text;
}

Block EncryptBlock(const Block& block, const Key& key) { return EncryptKeyBlock(block, key, 1); }

Block EncryptKeyBlock(const Block& block, const Key& key, int repeat)
{
  ossl::Aes128Ecb aes(key, true);
  Block out = block;
  // Each further round encrypts the previous result in place; a repeat below 1 still means one
  // round.
  for (int i = 0; i < std::max(repeat, 1); ++i)
    aes.run(out.data(), out.data(), out.size());
  return out;
}

// ---- key shares -------------------------------------------------------------------------------

std::vector<std::string> SplitKey(const Key& key, int n)
{
  if (n < 1 || n > 16)
    throw std::invalid_argument("a key is split into 1 to 16 blocks, not " + std::to_string(n));
  Key r = DrawShareKey();
  std::vector<Block> blocks(static_cast<std::size_t>(n) + 1);
  // Deals the key out in turn: block k takes key bytes k, n + k, 2n + k and so on. With n = 2,
  // block 0 gets the even positions and block 1 the odd ones. p ends as the number of bytes taken.
  for (int k = 0; k < n; ++k) {
    Block b{};
    int p = 0;
    for (int j = 0; j < 16 && j * n + k < 16; ++j, ++p)
      b[static_cast<std::size_t>(j)] = key[static_cast<std::size_t>(j * n + k)];
    // The free bytes are filled with their own count: n = 2 leaves 8 bytes of value 8, while n = 3
    // leaves 10 in block 0 and 11 in the other two. With n = 1 the block is full and gets no
    // padding.
    for (int j = p; j < 16; ++j)
      b[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(16 - p);
    blocks[static_cast<std::size_t>(k)] = EncryptKeyBlock(b, r, 1);
    ossl::Wipe(b.data(), b.size());
  }
  // The last block carries r itself, which is needed to decrypt the others.
  std::copy(r.begin(), r.end(), blocks.back().begin());
  ossl::Wipe(r.data(), r.size());
  const int columns = n + 1;
  std::vector<std::string> shares;
  // Byte q of the shares comes from block q % columns at offset q / columns. With n = 2, share 0
  // starts with byte 0 of blocks 0, 1 and 2, and share 1 starts at q = 16 with byte 5 of block 1.
  for (int l = 0; l < columns; ++l) {
    Key group{};
    for (int i = 0; i < 16; ++i) {
      const int q = l * 16 + i;
      group[static_cast<std::size_t>(i)] = blocks[static_cast<std::size_t>(q % columns)][static_cast<std::size_t>(q / columns)];
    }
    shares.push_back(KeyToHex(group));
  }
  for (Block& b : blocks)
    ossl::Wipe(b.data(), b.size());
  return shares;
}

KeyShares SplitKey(const Key& key)
{
  // Two key blocks and the block for r make the three shares used below.
  std::vector<std::string> s = SplitKey(key, 2);
  KeyShares out;
  std::move(s.begin(), s.end(), out.shares.begin());
  out.joined = out.shares[0] + ";" + out.shares[1] + ";" + out.shares[2];
  return out;
}

void SetShareKeyDrawForTesting(std::function<Key()> draw)
{
  // An empty function brings back the random draw.
  std::lock_guard<std::mutex> lock(seamMutex);
  shareKeyDraw = std::move(draw);
}

void SetBeforeReadForTesting(std::function<void(std::int64_t offset)> hook)
{
  std::lock_guard<std::mutex> lock(seamMutex);
  beforeRead = std::move(hook);
}

// Zero or a negative number returns the choice to WorkerCount().
void SetPartWorkersForTesting(int workers) { partWorkers = std::max(workers, 0); }

// ---- whole files ------------------------------------------------------------------------------

bool EncryptFileWithKey(const fs::path& in, const fs::path& out, const Key& key)
{
  InputFile source(in);
  PendingFile target(out);
  detail::StreamEncryptor enc(key);
  std::vector<std::uint8_t> chunk(kChunk), cipher;
  for (;;) {
    const std::size_t n = source.read(chunk.data(), chunk.size());
    if (n == 0)
      break;
    enc.update(chunk.data(), n, cipher);
    target.write(cipher.data(), cipher.size());
  }
  // finish() runs even when nothing was read, and its output must be written before the commit.
  enc.finish(cipher);
  target.write(cipher.data(), cipher.size());
  target.commit();
  ossl::Wipe(chunk.data(), chunk.size());
  return true;
}

bool EncryptFileWithKeyText(const fs::path& in, const fs::path& out, std::string_view keyText)
{
  return EncryptFileWithKey(in, out, HexToKey(keyText));
}

int DecryptFileWithKey(const fs::path& in, const fs::path& out, const Key& key)
{
  // The target is opened only when the first decrypted data arrives, so an input that fails
  // earlier never touches it.
  std::optional<PendingFile> target;
  detail::DecryptFileChunks(in, key, [&](const std::uint8_t* data, std::size_t size) {
    if (!target)
      target.emplace(out);
    target->write(data, size);
  });
  if (!target)
    target.emplace(out); // an empty plaintext
  target->commit();
  // Failures leave as exceptions, so 1 is the only value returned.
  return 1;
}

int DecryptFileHex(const fs::path& in, const fs::path& out, std::string_view keyText)
{
  return DecryptFileWithKey(in, out, HexToKey(keyText));
}

// ---- parts ------------------------------------------------------------------------------------

fs::path PartFileName(const fs::path& destFolder, const fs::path& source, int index, std::string_view extension)
{
  // Adding 1000 keeps the leading zeros: index 7 gives "1007" and so "$007". Three digits tell
  // indexes 0 to 999 apart.
  const std::string number = std::to_string(1000 + index);
  return destFolder / (source.filename().string() + "$" + number.substr(number.size() - 3) + std::string(extension));
}

// Returns the number of plain parts, -1 when the source does not exist, and -2 for a part size not
// above zero, too many parts or a failure on the way. The list is filled only after every part is
// committed.
int CutFile(const fs::path& source, const fs::path& destFolder, std::int64_t partSize, std::vector<std::string>& parts)
{
  parts.clear();
  std::error_code ec;
  if (!fs::exists(source, ec))
    return -1;
  if (partSize <= 0)
    return -2;
  std::vector<fs::path> made;
  try {
    InputFile in(source);
    const int count = PartCountFor(in.size(), partSize);
    if (count < 0)
      return -2;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(partSize, kChunk)));
    for (int p = 0; p < count; ++p) {
      // The last part takes what remains: 10 bytes in parts of 4 give 4, 4 and 10 - 8 = 2.
      const std::int64_t bytes = std::min(partSize, in.size() - p * partSize);
      PendingFile part(PartFileName(destFolder, source, p, ".cut"));
      for (std::int64_t left = bytes; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
        BeforeRead(p * partSize + (bytes - left));
        in.readFully(chunk.data(), n);
        part.write(chunk.data(), n);
        left -= static_cast<std::int64_t>(n);
      }
      part.commit();
      // Recorded only after the commit, so the cleanup below deletes finished parts and nothing
      // else.
      made.push_back(part.target());
    }
  } catch (...) {
    LogFailure("Cutting failed", std::current_exception());
    RemoveFiles(made);
    return -2;
  }
  for (const fs::path& p : made)
    parts.push_back(p.string());
  return static_cast<int>(parts.size());
}

// Returns the part count, -1 for a missing source or a CryptoError, and -2 for other refusals and
// failures. A malformed key text throws instead, before the source is looked at.
int CutAndEncryptFile(const fs::path& source, const fs::path& destFolder, std::int64_t partSize,
                      std::vector<std::string>& parts, std::string_view keyText, CutDigests* digests)
{
  parts.clear();
  if (digests)
    *digests = {};
  const Key key = HexToKey(keyText);
  std::error_code ec;
  if (!fs::exists(source, ec))
    return -1;
  if (partSize <= 0)
    return -2;

  std::optional<InputFile> in;
  try {
    in.emplace(source);
  } catch (...) {
    LogFailure("Cutting failed", std::current_exception());
    return -2;
  }
  const int count = PartCountFor(in->size(), partSize);
  if (count < 0) {
    LogInfo("Cutting refused: \"" + source.string() + "\" needs more than " + std::to_string(kMaxParts) + " parts");
    return -2;
  }

  std::vector<fs::path> names;
  for (int p = 0; p < count; ++p)
    names.push_back(PartFileName(destFolder, source, p, ".enc"));
  // One char per part rather than a packed vector of bool, so workers can mark different parts
  // without sharing a byte.
  std::vector<char> committed(static_cast<std::size_t>(count), 0);
  std::vector<std::string> partMd5(static_cast<std::size_t>(count));
  std::string fileMd5;
  const bool digesting = digests != nullptr;

  ChunkPool pool(kPoolChunks);
  Failure failure;
  const int workers = std::min(WorkerCount(), std::max(count, 1));
  // Sized once and never resized, because the threads hold references to the elements.
  std::vector<ChunkQueue> queues(static_cast<std::size_t>(workers));
  ChunkQueue digestQueue;

  // Each part goes to one worker, which encrypts, digests and writes it under a temporary
  // name and renames it when whole.
  auto worker = [&](ChunkQueue& queue) {
    std::optional<PendingFile> file;
    std::optional<detail::StreamEncryptor> enc;
    std::optional<ossl::Md5> md5;
    std::vector<std::uint8_t> cipher;
    for (Chunk* c; (c = queue.pop()) != nullptr; pool.release(c)) {
      if (failure.failed()) {
        file.reset();
        continue;
      }
      try {
        if (c->first) {
          file.emplace(names[static_cast<std::size_t>(c->part)]);
          // A new encryptor for each part makes every part a complete stream that can be decrypted
          // by itself.
          enc.emplace(key);
          if (digesting && !md5)
            md5.emplace();
        }
        // The result goes into the worker's own buffer, because the digest thread may be reading
        // the same chunk's plaintext.
        enc->update(c->data.data(), c->size, cipher);
        if (digesting)
          md5->update(cipher.data(), cipher.size());
        file->write(cipher.data(), cipher.size());
        if (c->last) {
          enc->finish(cipher);
          if (digesting) {
            // Part digests cover the ciphertext as written, including what finish() adds; the file
            // digest covers the plaintext.
            md5->update(cipher.data(), cipher.size());
            partMd5[static_cast<std::size_t>(c->part)] = md5->finishHex();
          }
          file->write(cipher.data(), cipher.size());
          file->commit();
          committed[static_cast<std::size_t>(c->part)] = 1;
          file.reset();
        }
      } catch (...) {
        failure.set(std::current_exception());
        file.reset();
      }
    }
  };

  std::vector<std::thread> threads;
  for (auto& q : queues)
    threads.emplace_back(worker, std::ref(q));
  if (digesting)
    threads.emplace_back(DigestStage, std::ref(digestQueue), std::ref(pool), std::ref(failure), std::ref(fileMd5));

  // The one read pass over the source.
  const std::int64_t size = in->size();
  for (int p = 0; p < count && !failure.failed(); ++p) {
    const std::int64_t bytes = std::min(partSize, size - p * partSize);
    for (std::int64_t at = 0; at < bytes && !failure.failed();) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(bytes - at, static_cast<std::int64_t>(kChunk)));
      Chunk* c = nullptr;
      try {
        c = pool.take();
        BeforeRead(p * partSize + at);
        in->readFully(c->data.data(), n);
      } catch (...) {
        // The chunk was not pushed yet, so this thread is its only holder and must return it. c is
        // still null when take() itself threw.
        failure.set(std::current_exception());
        if (c != nullptr) {
          c->refs = 1;
          pool.release(c);
        }
        break;
      }
      c->size = n;
      c->part = p;
      c->first = at == 0;
      at += static_cast<std::int64_t>(n);
      c->last = at == bytes;
      // All fields are set before the first push; after the pushes this thread must not touch the
      // chunk, as it may already be in use again.
      c->refs = digesting ? 2 : 1;
      if (digesting)
        digestQueue.push(c);
      // A part stays with one worker, which keeps its chunks in order: with 3 workers, parts 0, 3
      // and 6 go to worker 0.
      queues[static_cast<std::size_t>(p % workers)].push(c);
    }
  }
  // Sent on success and failure alike, since each worker leaves its loop only on nullptr and
  // join() would otherwise hang.
  for (auto& q : queues)
    q.push(nullptr);
  if (digesting)
    digestQueue.push(nullptr);
  for (auto& t : threads)
    t.join();
  if (failure.failed()) {
    std::vector<fs::path> made;
    // Some parts may have been committed before the failure was noticed; these are removed so that
    // no partial set remains.
    for (int p = 0; p < count; ++p)
      if (committed[static_cast<std::size_t>(p)])
        made.push_back(names[static_cast<std::size_t>(p)]);
    RemoveFiles(made);
    const std::exception_ptr e = failure.error();
    LogFailure("Cutting and encrypting failed", e);
    try {
      std::rethrow_exception(e);
    } catch (const CryptoError&) {
      return -1;
    } catch (...) {
      return -2;
    }
  }
  for (const fs::path& n : names)
    parts.push_back(n.string());
  if (digests) {
    digests->fileMd5 = std::move(fileMd5);
    digests->partMd5 = std::move(partMd5);
  }
  return count;
}

bool JoinParts(const std::vector<std::string>& parts, const fs::path& target)
{
  // Joins plain parts in list order and leaves them in place; an empty list gives an empty target.
  try {
    PendingFile out(target);
    std::vector<std::uint8_t> chunk(kChunk);
    for (const std::string& name : parts) {
      InputFile in(name);
      for (std::int64_t left = in.size(); left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
        in.readFully(chunk.data(), n);
        out.write(chunk.data(), n);
        left -= static_cast<std::int64_t>(n);
      }
    }
    out.commit();
    return true;
  } catch (...) {
    LogFailure("Joining failed", std::current_exception());
    return false;
  }
}

bool DecryptAndJoinParts(std::vector<std::string>& parts, const fs::path& target, std::string_view keyText,
                         std::string* joinedMd5)
{
  const Key key = HexToKey(keyText);
  // Every part must be there with a length of the format before anything is written.
  for (const std::string& name : parts) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot open \"" + name + "\"");
    if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size % static_cast<off_t>(kBlockSize) != 0)
      throw BrindleException();
  }

  ChunkPool pool(kPoolChunks);
  // Kept apart because they end differently: a failure in reading, decrypting or digesting is
  // thrown to the caller, a failure in writing is logged and returns false.
  Failure readFailure, writeFailure;
  ChunkQueue writeQueue, digestQueue;
  std::string md5Hex;
  const bool digesting = joinedMd5 != nullptr;
  std::optional<PendingFile> out;
  try {
    out.emplace(target);
  } catch (...) {
    LogFailure("Decrypting and joining failed", std::current_exception());
    return false;
  }

  auto writer = [&] {
    for (Chunk* c; (c = writeQueue.pop()) != nullptr; pool.release(c)) {
      if (writeFailure.failed() || readFailure.failed())
        continue;
      try {
        out->write(c->data.data(), c->size);
      } catch (...) {
        writeFailure.set(std::current_exception());
      }
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(writer);
  if (digesting)
    threads.emplace_back(DigestStage, std::ref(digestQueue), std::ref(pool), std::ref(readFailure), std::ref(md5Hex));

  // Reading and decrypting on this thread, writing and digesting on theirs.
  try {
    std::optional<ossl::Aes128Ecb> aes;
    aes.emplace(key, false);
    for (std::size_t p = 0; p < parts.size() && !writeFailure.failed() && !readFailure.failed(); ++p) {
      InputFile in(parts[p]);
      const std::int64_t size = in.size();
      // Checked again on the opened file, which may have changed since the first pass.
      if (size <= 0 || size % static_cast<std::int64_t>(kBlockSize) != 0)
        throw BrindleException();
      for (std::int64_t left = size; left > 0 && !writeFailure.failed();) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(kChunk)));
        Chunk* c = pool.take();
        // Set before anything can throw, so the release in the handler really returns the chunk.
        c->refs = 1;
        try {
          in.readFully(c->data.data(), n);
          // Decrypting in place is possible because no other thread has the chunk yet. ECB blocks
          // are independent, so one cipher object serves all chunks and parts.
          aes->run(c->data.data(), c->data.data(), n);
          left -= static_cast<std::int64_t>(n);
          c->size = n;
          // Each part ends with padding of its own, so it is cut off at every part's last chunk
          // and not just at the end of the file.
          if (left == 0)
            c->size -= detail::PaddingOf(c->data.data() + n - kBlockSize);
        } catch (...) {
          pool.release(c);
          throw;
        }
        c->refs = digesting ? 2 : 1;
        if (digesting)
          digestQueue.push(c);
        writeQueue.push(c);
      }
    }
  } catch (...) {
    readFailure.set(std::current_exception());
  }
  // The end marks are pushed after a failure too, so both threads finish and can be joined before
  // out is touched here again.
  writeQueue.push(nullptr);
  if (digesting)
    digestQueue.push(nullptr);
  for (auto& t : threads)
    t.join();

  if (readFailure.failed()) {
    out.reset();
    std::rethrow_exception(readFailure.error());
  }
  if (writeFailure.failed()) {
    out.reset();
    LogFailure("Decrypting and joining failed", writeFailure.error());
    return false;
  }
  try {
    out->commit();
  } catch (...) {
    LogFailure("Decrypting and joining failed", std::current_exception());
    return false;
  }
  // The parts are deleted only after the target is committed; the earlier exits leave them and the
  // list untouched. In the caller's list "a.pdf$000.enc" then becomes "a.pdf$000.cut".
  for (std::string& name : parts) {
    ::unlink(name.c_str());
    name = fs::path(name).replace_extension(".cut").string();
  }
  if (joinedMd5)
    *joinedMd5 = md5Hex;
  return true;
}

} // namespace corvane::bidcrypto
