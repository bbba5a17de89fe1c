// The central directory, read by our own code: it is what Windows and every other reader show,
// so names, kinds and sizes come from it, and each entry's local header must agree with it.
// libarchive then reads the entries' data, each reader through a directory of its own.

#include "platform/zip/zipreader_p.h"

#include "core/encoding.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::zipdetail {

namespace {

// Signatures as little-endian numbers, so each begins with the bytes "PK" in the file. The sizes
// below cover only the fixed part of each record, before names, extra fields and comments.
constexpr uint32_t kLocalSignature = 0x04034b50u;
constexpr uint32_t kCentralSignature = 0x02014b50u;
constexpr uint32_t kEndSignature = 0x06054b50u;
constexpr uint32_t kEnd64Signature = 0x06064b50u;
constexpr uint32_t kLocatorSignature = 0x07064b50u;
constexpr size_t kLocalSize = 30, kCentralSize = 46, kEndSize = 22, kEnd64Size = 56, kLocatorSize = 20;

// The casts matter where char is signed: a byte of 0xFF would otherwise widen to -1 and set the
// upper bits. Neither this nor Le32 and Le64 check bounds, so callers make sure the bytes are
// there.
uint16_t Le16(const std::string& b, size_t at)
{
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16; }
uint64_t Le64(const std::string& b, size_t at) { return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32; }

void Put(std::string& b, uint64_t v, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Set16(std::string& b, size_t at, uint16_t v)
{
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// `size` bytes at `at`, or false when the file holds fewer.
bool ReadAt(int fd, std::string& out, size_t size, uint64_t at)
{
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR)
      continue;
    // Zero means the file ended early, which counts as failure just as an error does.
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

ZipResult Damaged(const std::string& what) { return {ZipError::BadArchive, "", what, 0, 0}; }

// Unix file types, as the upper half of the external attributes carries them.
constexpr uint32_t kTypeMask = 0170000, kTypeDirectory = 0040000, kTypeFile = 0100000;

// A name flagged UTF-8 gets no second chance as ANSI. Without the flag ANSI is tried first, so
// bytes valid in both encodings are read as ANSI. An empty name or one with NUL stays undecoded
// with nameOk false.
void Decode(EntryHeader& h, uint16_t flags)
{
  const std::string& raw = h.rawName;
  h.nameOk = false;
  h.name = raw; // kept for messages when it cannot be decoded
  if (raw.empty() || raw.find('\0') != std::string::npos)
    return;
  if (flags & 0x800) {
    h.nameOk = IsValidUtf8(raw);
    return;
  }
  if (auto utf8 = AnsiToUtf8(raw)) {
    h.name = *utf8;
    h.nameOk = true;
  } else if (IsValidUtf8(raw)) { // Info-ZIP on Linux writes UTF-8 without the flag
    h.nameOk = true;
  }
}

// The slash test needs the decoded name, because in CP936 the second byte of a character can be
// 0x5C, the code of "\". Unix mode bits take precedence, though a regular file whose name ends in
// a slash counts as a directory. Without them the DOS directory bit 0x10 or the trailing slash
// decides.
EntryKind KindOf(const EntryHeader& h, uint16_t madeBy, uint32_t attributes)
{
  const bool slash = h.nameOk && !h.name.empty() && (h.name.back() == '/' || h.name.back() == '\\');
  const unsigned host = madeBy >> 8;
  const uint32_t type = (attributes >> 16) & kTypeMask;
  if ((host == 3 || host == 19) && type != 0) { // made on Unix or macOS: the mode says what it is
    if (type == kTypeDirectory)
      return EntryKind::Directory;
    if (type == kTypeFile)
      return slash ? EntryKind::Directory : EntryKind::File;
    return EntryKind::Other; // link, FIFO, device, socket
  }
  return slash || (attributes & 0x10) ? EntryKind::Directory : EntryKind::File;
}

// The ZIP64 extra field supplies, in this order, the values whose 32-bit fields are all ones.
bool ApplyZip64(const std::string& extra, uint64_t& size, uint64_t& compressed, uint64_t& offset)
{
  // Must be noted before any value is replaced. With no marker present the extra field is not
  // looked at.
  bool wantSize = size == 0xFFFFFFFFu, wantCompressed = compressed == 0xFFFFFFFFu, wantOffset = offset == 0xFFFFFFFFu;
  if (!wantSize && !wantCompressed && !wantOffset)
    return true;
  for (size_t at = 0; at + 4 <= extra.size();) {
    uint16_t id = Le16(extra, at), length = Le16(extra, at + 2);
    if (at + 4 + length > extra.size())
      break;
    if (id == 1) {
      size_t p = at + 4, end = p + length;
      // Values that are not wanted take no space in the field: if only the offset holds the
      // marker, it sits in the first 8 bytes, not at 16.
      for (auto [want, value] : {std::pair{wantSize, &size}, {wantCompressed, &compressed}, {wantOffset, &offset}}) {
        if (!want)
          continue;
        if (p + 8 > end)
          return false;
        *value = Le64(extra, p);
        p += 8;
      }
      return true;
    }
    at += 4 + length;
  }
  // A marker without a usable ZIP64 field means the real value is unknown.
  return false;
}

} // namespace

// Locates the end record, takes the ZIP64 values if a locator precedes it, then parses the records
// and compares each with its local header. Damage to the directory itself fails the call, possibly
// with `directory` partly filled. A fault in a single entry is put in its `problem` and reading
// goes on, so an ok result still requires a look at each entry.
ZipResult ReadDirectory(const std::shared_ptr<SharedFile>& file, Directory& directory)
{
  directory = {};
  const int fd = file->fd();
  const uint64_t fileSize = static_cast<uint64_t>(file->size());
  if (fileSize < kEndSize)
    return Damaged("not a ZIP archive: the file is too short");

  // The end record: the last one in the file's last 64 KB whose fields make sense.
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSize + 0xFFFF));
  // The end record is 22 bytes plus a comment of at most 65,535, so it starts within the last
  // 65,557 bytes.
  std::string tail;
  if (!ReadAt(fd, tail, tailSize, fileSize - tailSize))
    return Damaged("the archive cannot be read");
  uint64_t count = 0, size = 0, offset = 0, endAt = 0;
  bool found = false;
  // Runs backwards from the last position where a whole record fits; the decrement happens in the
  // test, so a 100-byte tail is first examined at 78.
  for (size_t at = tailSize - kEndSize + 1; at-- > 0 && !found;) {
    // The comment length must fit in what is left of the file, which rejects many chance matches
    // of the signature.
    if (Le32(tail, at) != kEndSignature || at + kEndSize + Le16(tail, at + 20) > tailSize)
      continue;
    endAt = fileSize - tailSize + at;
    if (Le16(tail, at + 4) != 0 || Le16(tail, at + 6) != 0 || Le16(tail, at + 8) != Le16(tail, at + 10))
      return Damaged("the archive spans several disks");
    count = Le16(tail, at + 10);
    size = Le32(tail, at + 12);
    offset = Le32(tail, at + 16);
    found = true;
  }
  if (!found)
    return Damaged("not a ZIP archive: no end of central directory record");
  uint64_t directoryEnd = endAt;
  std::string locator;
  // The locator has a fixed place directly before the end record. Once it is found, the ZIP64
  // record supplies count, size and offset, whatever the 16- and 32-bit fields held.
  if (endAt >= kLocatorSize && ReadAt(fd, locator, kLocatorSize, endAt - kLocatorSize) &&
      Le32(locator, 0) == kLocatorSignature) {
    std::string end64;
    const uint64_t at = Le64(locator, 8);
    if (Le32(locator, 4) != 0 || Le32(locator, 16) != 1 || at + kEnd64Size > endAt - kLocatorSize ||
        !ReadAt(fd, end64, kEnd64Size, at) || Le32(end64, 0) != kEnd64Signature)
      return Damaged("the ZIP64 end of central directory record is damaged");
    if (Le32(end64, 16) != 0 || Le32(end64, 20) != 0 || Le64(end64, 24) != Le64(end64, 32))
      return Damaged("the archive spans several disks");
    count = Le64(end64, 32);
    size = Le64(end64, 40);
    offset = Le64(end64, 48);
    directoryEnd = at;
  } else if (count == 0xFFFF || size == 0xFFFFFFFFu || offset == 0xFFFFFFFFu) {
    return Damaged("the ZIP64 end of central directory record is missing");
  }
  // The order of the tests keeps the subtraction from wrapping. The last one bounds the reserve()
  // below: a directory of 100 bytes can hold at most 2 records of 46.
  if (offset > directoryEnd || size > directoryEnd - offset || count > size / kCentralSize)
    return Damaged("the central directory lies outside the archive");

  std::string records;
  if (!ReadAt(fd, records, static_cast<size_t>(size), offset))
    return Damaged("the central directory cannot be read");
  directory.offset = offset;
  directory.entries.reserve(static_cast<size_t>(count));
  std::string local;
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + kCentralSize > records.size() || Le32(records, at) != kCentralSignature)
      return Damaged("the central directory is damaged at entry " + std::to_string(i + 1));
    const size_t nameLength = Le16(records, at + 28), extraLength = Le16(records, at + 30),
                 commentLength = Le16(records, at + 32);
    const size_t length = kCentralSize + nameLength + extraLength + commentLength;
    if (at + length > records.size())
      return Damaged("the central directory is damaged at entry " + std::to_string(i + 1));
    EntryHeader h;
    const uint16_t flags = Le16(records, at + 8), method = Le16(records, at + 10);
    h.rawName = records.substr(at + kCentralSize, nameLength);
    Decode(h, flags);
    // Comes after Decode(), whose name and nameOk it uses.
    h.kind = KindOf(h, Le16(records, at + 4), Le32(records, at + 38));
    h.encrypted = (flags & 1) != 0;
    h.crc = Le32(records, at + 16);
    uint64_t uncompressed = Le32(records, at + 24);
    h.compressedSize = Le32(records, at + 20);
    h.localOffset = Le32(records, at + 42);
    // Kept byte for byte, ZIP64 field included, for ShareDirectory() to build from.
    h.record = records.substr(at, length);
    at += length;
    // Has to run before the local header is read, since the real localOffset may be in the extra
    // field.
    if (!ApplyZip64(h.record.substr(kCentralSize + nameLength, extraLength), uncompressed, h.compressedSize,
                    h.localOffset))
      return Damaged("the ZIP64 sizes of entry " + std::to_string(i + 1) + " are missing");
    // The field is signed, so larger values are capped; the comparison with the local header below
    // uses the uncapped one.
    h.size = static_cast<int64_t>(std::min<uint64_t>(uncompressed, INT64_MAX));

    // The local header must say what the directory says.
    auto problem = [&](ZipError code, const std::string& what) { h.problem = {code, h.name, what, 0, 0}; };
    // Reads the fixed part and the name in one go, with the directory's name length; the local
    // length is compared separately in the next branch.
    if (h.localOffset > offset || !ReadAt(fd, local, kLocalSize + nameLength, h.localOffset) ||
        Le32(local, 0) != kLocalSignature) {
      problem(ZipError::BadArchive, "the entry's local header is missing");
    } else if (local.compare(kLocalSize, std::string::npos, h.rawName) != 0 || Le16(local, 26) != nameLength) {
      problem(ZipError::UnsafeName, "the entry's local header names another file");
    } else if ((Le16(local, 6) & 1) != (flags & 1) || Le16(local, 8) != method) {
      problem(ZipError::BadData, "the entry's local header disagrees with the directory on its encryption or method");
    } else {
      auto disagrees = [](uint32_t localValue, uint64_t declared) {
        // Zero is what writers leave when the values follow the data, and all ones points to the
        // ZIP64 field; neither contradicts the directory.
        return localValue != 0 && localValue != 0xFFFFFFFFu && localValue != declared;
      };
      if (disagrees(Le32(local, 14), h.crc))
        problem(ZipError::BadCrc, "the entry's local header carries another CRC");
      else if (disagrees(Le32(local, 18), h.compressedSize) || disagrees(Le32(local, 22), uncompressed))
        problem(ZipError::BadData, "the entry's local header declares other sizes");
    }
    // The local extra field has its own length, which may differ from the directory's, so the data
    // start can only be computed from the local header.
    if (h.problem.ok())
      h.dataOffset = h.localOffset + kLocalSize + nameLength + Le16(local, 28);
    directory.entries.push_back(std::move(h));
  }

  // Entries may not share bytes: each one's data end before the next local header (or the
  // directory), so no byte is read as two entries' data.
  std::vector<EntryHeader*> byOffset;
  // The pointers stay valid because `entries` no longer grows. Entries with a problem are left out
  // and so do not limit their neighbours.
  for (EntryHeader& h : directory.entries)
    if (h.problem.ok())
      byOffset.push_back(&h);
  // Of two entries with the same local offset, the one listed first gets a limit equal to its own
  // start and is marked as overlapping.
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [](const EntryHeader* a, const EntryHeader* b) { return a->localOffset < b->localOffset; });
  for (size_t i = 0; i < byOffset.size(); ++i) {
    EntryHeader& h = *byOffset[i];
    const uint64_t limit = i + 1 < byOffset.size() ? byOffset[i + 1]->localOffset : offset;
    // With data starting at 35 and the next header at 135, up to 100 compressed bytes are
    // accepted; fewer is fine, as a gap shares no bytes. The first test keeps the subtraction from
    // wrapping.
    if (h.dataOffset > limit || h.compressedSize > limit - h.dataOffset)
      h.problem = {ZipError::BadArchive, h.name, "the entry's data overlap the next entry or the directory", 0, 0};
  }
  return {};
}

// Builds a central directory and end records for only the entries in `share`, in that order, as
// bytes meant to stand at `offset`. Each record keeps its sizes, CRC and local offset, but its
// name becomes "x", so the records differ by position and not by name. A record with a 10-byte
// name, 20 extra bytes and a 5-byte comment shrinks from 81 to 67 bytes. An empty share gives just
// the 22-byte end record.
std::string ShareDirectory(uint64_t offset, const std::vector<const EntryHeader*>& share)
{
  std::string out;
  for (const EntryHeader* h : share) {
    const std::string& r = h->record;
    const size_t nameLength = Le16(r, 28), extraLength = Le16(r, 30);
    std::string record = r.substr(0, kCentralSize);
    // Both lengths must match what is appended below, or a reader would look for the next record
    // in the wrong place. The extra length stays as it is, because that field is copied whole.
    Set16(record, 28, 1);
    Set16(record, 32, 0); // no comment
    record += 'x';
    // Cut out with the old name length, since `r` is still the unshortened record.
    record += r.substr(kCentralSize + nameLength, extraLength);
    out += record;
  }
  // Measured before the end records are appended, so `size` covers the directory alone.
  const uint64_t size = out.size(), count = share.size();
  const bool zip64 = count >= 0xFFFF || size >= 0xFFFFFFFFu || offset >= 0xFFFFFFFFu;
  if (zip64) {
    // The ZIP64 record follows the directory directly; the locator further down points to this
    // position.
    const uint64_t end64At = offset + size;
    Put(out, kEnd64Signature, 4);
    Put(out, kEnd64Size - 12, 8);
    Put(out, 45, 2);
    Put(out, 45, 2);
    Put(out, 0, 4);
    Put(out, 0, 4);
    Put(out, count, 8);
    Put(out, count, 8);
    Put(out, size, 8);
    Put(out, offset, 8);
    Put(out, kLocatorSignature, 4);
    Put(out, 0, 4);
    Put(out, end64At, 8);
    Put(out, 1, 4);
  }
  Put(out, kEndSignature, 4);
  // Four bytes cover two 16-bit fields, the disk numbers.
  Put(out, 0, 4);
  Put(out, zip64 ? 0xFFFF : count, 2);
  Put(out, zip64 ? 0xFFFF : count, 2);
  Put(out, zip64 ? 0xFFFFFFFFu : size, 4);
  Put(out, zip64 ? 0xFFFFFFFFu : offset, 4);
  Put(out, 0, 2);
  return out;
}

} // namespace corvane::zipdetail
