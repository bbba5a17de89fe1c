/*
 * Each entry goes through add(), which writes a local header with a zero CRC, lets the caller's
 * producer push the data through a counting and checksumming callback, then patches the CRC in
 * place; addFile() and addBytes() supply producers for it. offset_ counts the bytes written so far
 * and gives both the local header positions and the directory position. Because the patch uses
 * absolute positions, the descriptor must be seekable, not in append mode, and start at position 0
 * of the file. The recorded entries are written again as the central directory by finish(), after
 * which add() throws.
 */
#include "platform/zip/storedzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <zlib.h>

namespace corvane {

namespace {

constexpr std::uint64_t kDefaultThreshold = 0xFFFFFFFFu;
std::atomic<std::uint64_t> zip64Threshold{kDefaultThreshold};

// Equality counts as big because 0xFFFFFFFF in a 32-bit field is the marker for "see the ZIP64
// field" and cannot also stand for a real value.
bool Big(std::uint64_t value) { return value >= zip64Threshold.load(); }

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}
std::uint32_t Low32(std::uint64_t v, bool big) { return big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

// The length bound keeps the name within the 16-bit length fields. ".." is refused only as a whole
// path component: "a/../b" and "a/.." fail while "a..b" passes. Spaces fail too, since 0x20 itself
// is excluded.
void CheckName(const std::string& name) {
  bool ok = !name.empty() && name.size() < 0xFFFF && name.front() != '/';
  for (char c : name) ok = ok && c > 0x20 && c < 0x7F && c != '\\';
  ok = ok && name != ".." && name.rfind("../", 0) != 0 && name.find("/../") == std::string::npos &&
       (name.size() < 3 || name.compare(name.size() - 3, 3, "/..") != 0);
  if (!ok) throw std::invalid_argument("not a plain ASCII entry name: " + name);
}

// Packs local time into the DOS fields, with seconds halved to fit five bits: 13:45:30 gives
// 13<<11 | 45<<5 | 15 = 28079, and 2024-03-05 gives 44<<9 | 3<<5 | 5 = 22629.
void DosTime(std::time_t t, std::uint16_t& time, std::uint16_t& date) {
  std::tm tm{};
  localtime_r(&t, &tm);
  // DOS years count from 1980, so an earlier year would go negative in the shift below; such times
  // become 1980-01-01 00:00:00.
  if (tm.tm_year < 80) {
    tm.tm_year = 80;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  }
  time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  date = static_cast<std::uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

} // namespace

// The value is shared by all writers in the process and read afresh at each check, so a change
// between add() and finish() can give local headers and directory different forms.
void SetZip64ThresholdForTesting(std::uint64_t threshold) {
  zip64Threshold = threshold == 0 ? kDefaultThreshold : threshold;
}

StoredZipWriter::StoredZipWriter(int fd) : fd_(fd) {}

void StoredZipWriter::writeAll(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero return would leave `size` unchanged and repeat the loop, so it is reported as EIO.
    if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "writing the archive");
    p += n;
    size -= static_cast<std::size_t>(n);
    offset_ += static_cast<std::uint64_t>(n);
  }
}

// A throw on the way leaves the bytes already written in the file and offset_ advanced, with no
// entry recorded.
void StoredZipWriter::add(const std::string& name, std::uint64_t size, std::time_t mtime,
                          const std::function<void(const WriteFn& write)>& produce) {
  if (finished_) throw std::logic_error("archive already finished");
  CheckName(name);
  Entry e;
  e.name = name;
  e.size = size;
  e.offset = offset_;
  DosTime(mtime, e.dosTime, e.dosDate);
  const bool big = Big(size);
  // Local header; the CRC-32 is put in once the data have passed.
  std::string header;
  Put32(header, 0x04034b50);
  Put16(header, big ? 45 : 10);
  Put16(header, 0); // flags: no data descriptor, no UTF-8, no encryption
  Put16(header, 0); // stored
  Put16(header, e.dosTime);
  Put16(header, e.dosDate);
  // Placeholder for the CRC at byte 14 of the header: the 4-byte signature and five 16-bit fields
  // come before it.
  Put32(header, 0);
  Put32(header, Low32(size, big));
  Put32(header, Low32(size, big));
  Put16(header, static_cast<std::uint32_t>(name.size()));
  Put16(header, big ? 20 : 0);
  header += name;
  // Stored data have the same size compressed and uncompressed, so `size` goes in twice. These 16
  // bytes plus the 4 of id and length make the 20 declared above.
  if (big) {
    Put16(header, 0x0001);
    Put16(header, 16);
    Put64(header, size);
    Put64(header, size);
  }
  writeAll(header.data(), header.size());
  std::uint64_t passed = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  produce([&](const void* data, std::size_t n) {
    // Checked before the piece is written, so surplus bytes do not reach the file.
    if (passed + n > size) throw std::runtime_error("entry " + name + " is longer than declared");
    for (std::size_t done = 0; done < n;) {
      // zlib takes the length as a uInt, so a larger piece is fed to it in steps of at most 1 GiB.
      const std::size_t piece = std::min<std::size_t>(n - done, 1u << 30);
      crc = crc32(crc, static_cast<const Bytef*>(data) + done, static_cast<uInt>(piece));
      done += piece;
    }
    writeAll(data, n);
    passed += n;
  });
  if (passed != size) throw std::runtime_error("entry " + name + " is shorter than declared");
  e.crc = static_cast<std::uint32_t>(crc);
  std::string crcBytes;
  Put32(crcBytes, e.crc);
  // pwrite leaves the file position alone, so the next writeAll() still continues after the data.
  if (pwrite(fd_, crcBytes.data(), 4, static_cast<off_t>(e.offset + 14)) != 4)
    throw std::system_error(errno ? errno : EIO, std::generic_category(), "writing the archive");
  entries_.push_back(std::move(e));
}

void StoredZipWriter::addFile(const std::string& name, const std::filesystem::path& path) {
  const int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) throw std::system_error(errno, std::generic_category(), "opening " + path.string());
  struct stat st {};
  // Asked of the open descriptor, not the path, so kind, size and time belong to the very file
  // that is read. If the file grows or shrinks during the copy, add() throws on the size mismatch.
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno ? errno : EINVAL;
    ::close(in);
    throw std::system_error(error, std::generic_category(), "not a regular file: " + path.string());
  }
  try {
    add(name, static_cast<std::uint64_t>(st.st_size), st.st_mtime, [&](const WriteFn& write) {
      std::vector<char> buffer(1 << 20);
      for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "reading " + path.string());
        if (n == 0) break;
        write(buffer.data(), static_cast<std::size_t>(n));
      }
    });
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
}

void StoredZipWriter::addBytes(const std::string& name, std::string_view data, std::time_t mtime) {
  add(name, data.size(), mtime, [&](const WriteFn& write) { write(data.data(), data.size()); });
}

void StoredZipWriter::finish() {
  if (finished_) return;
  // Taken before the directory is written, because writeAll() moves offset_.
  const std::uint64_t directoryOffset = offset_;
  std::string dir;
  for (const Entry& e : entries_) {
    const bool bigSize = Big(e.size), bigOffset = Big(e.offset);
    std::string extra;
    if (bigSize || bigOffset) {
      std::string fields;
      if (bigSize) {
        Put64(fields, e.size);
        Put64(fields, e.size);
      }
      // Only values whose 32-bit field holds the marker are listed, sizes before offset: a small
      // entry far into the archive gets 8 bytes here, a big one there gets 24.
      if (bigOffset) Put64(fields, e.offset);
      Put16(extra, 0x0001);
      Put16(extra, static_cast<std::uint32_t>(fields.size()));
      extra += fields;
    }
    Put32(dir, 0x02014b50);
    Put16(dir, 0x0300 | 45); // made by Unix, ZIP version 4.5
    Put16(dir, (bigSize || bigOffset) ? 45 : 10);
    Put16(dir, 0);
    Put16(dir, 0);
    Put16(dir, e.dosTime);
    Put16(dir, e.dosDate);
    Put32(dir, e.crc);
    Put32(dir, Low32(e.size, bigSize));
    Put32(dir, Low32(e.size, bigSize));
    Put16(dir, static_cast<std::uint32_t>(e.name.size()));
    Put16(dir, static_cast<std::uint32_t>(extra.size()));
    Put16(dir, 0); // comment
    Put16(dir, 0); // disk
    Put16(dir, 0); // internal attributes
    // The upper half carries the Unix mode, a regular file with rw-r--r--; it counts as such
    // because the "made by" field above names Unix.
    Put32(dir, static_cast<std::uint32_t>(0100644) << 16);
    Put32(dir, Low32(e.offset, bigOffset));
    dir += e.name;
    dir += extra;
  }
  writeAll(dir.data(), dir.size());
  const std::uint64_t directorySize = dir.size();
  const std::uint64_t count = entries_.size();
  // One oversized value switches all the fields of the end record to markers, and the ZIP64 record
  // then carries the real ones.
  const bool big64 = Big(directoryOffset) || Big(directorySize) || count >= 0xFFFF;
  std::string end;
  if (big64) {
    const std::uint64_t zip64EndOffset = offset_;
    Put32(end, 0x06064b50);
    // The record's size leaves out its own signature and this field: 56 - 12 = 44.
    Put64(end, 44);
    Put16(end, 0x0300 | 45);
    Put16(end, 45);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, count);
    Put64(end, count);
    Put64(end, directorySize);
    Put64(end, directoryOffset);
    Put32(end, 0x07064b50);
    Put32(end, 0);
    Put64(end, zip64EndOffset);
    Put32(end, 1);
  }
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, big64 ? 0xFFFF : static_cast<std::uint32_t>(count));
  Put16(end, big64 ? 0xFFFF : static_cast<std::uint32_t>(count));
  Put32(end, Low32(directorySize, big64));
  Put32(end, Low32(directoryOffset, big64));
  Put16(end, 0);
  writeAll(end.data(), end.size());
  // Set only once everything is written; a later finish() returns at once.
  finished_ = true;
}

std::vector<std::string> StoredZipWriter::names() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) out.push_back(e.name);
  return out;
}

} // namespace corvane
