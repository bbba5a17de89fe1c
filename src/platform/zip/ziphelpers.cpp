// Whole-archive helpers: listing, reading one entry into memory, and the check after packing.

#include "platform/zip/ziparchive.h"

#include "platform/zip/zipreader_p.h"

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace corvane {

using namespace zipdetail;

namespace {

// Folds only A to Z, one byte at a time, so the result doesn't depend on the locale and the bytes
// of non-ASCII characters must match exactly. "READ.TXT" equals "read.txt", while "É" and "é"
// differ.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

// On failure `file` is left null and the system's error number is returned both as text in the
// message and as a number.
ZipResult OpenForReading(const fs::path& archiveFile, std::shared_ptr<SharedFile>& file)
{
  int error = 0;
  file = SharedFile::open(archiveFile, error);
  if (!file)
    return {ZipError::CannotOpen, "", std::string("cannot open the archive: ") + std::strerror(error), error, 0};
  return {};
}

} // namespace

// All or nothing: one undecodable name or one entry with a recorded problem empties the list and
// ends the call, so a caller doesn't get part of a listing. Entries keep the directory's order,
// which VerifyZipArchive relies on.
ZipResult ListZipEntries(const fs::path& archiveFile, std::vector<ZipEntryInfo>& entries)
{
  entries.clear();
  std::shared_ptr<SharedFile> file;
  if (ZipResult r = OpenForReading(archiveFile, file); !r.ok())
    return r;
  Directory directory;
  if (ZipResult r = ReadDirectory(file, directory); !r.ok())
    return r;
  for (const EntryHeader& h : directory.entries) {
    if (!h.nameOk) {
      entries.clear();
      return {ZipError::UnsafeName, h.name, "the entry's name is neither CP936 nor UTF-8", 0, 0};
    }
    if (!h.problem.ok()) {
      entries.clear();
      return h.problem;
    }
    entries.push_back({h.name, h.kind == EntryKind::Directory, h.kind == EntryKind::File, h.encrypted, h.size});
  }
  ZipResult done;
  done.entryCount = entries.size();
  return done;
}

ZipResult DeclaredZipSize(const fs::path& archiveFile, uint64_t& bytes)
{
  bytes = 0;
  std::vector<ZipEntryInfo> entries;
  ZipResult listed = ListZipEntries(archiveFile, entries);
  if (!listed.ok())
    return listed;
  // The sum stops at UINT64_MAX instead of wrapping round. With `bytes` at UINT64_MAX - 10, a size
  // of 20 exceeds the 10 that are left, so the total becomes UINT64_MAX and stays there.
  for (const ZipEntryInfo& e : entries)
    if (e.isFile && e.size > 0)
      bytes = static_cast<uint64_t>(e.size) > UINT64_MAX - bytes ? UINT64_MAX : bytes + static_cast<uint64_t>(e.size);
  return listed;
}

ZipResult ReadZipEntry(const fs::path& archiveFile, std::string_view password, std::string_view name,
                       std::string& data, size_t maxBytes)
{
  data.clear();
  Utf8LocaleScope locale;
  if (!locale.ok())
    return {ZipError::Internal, "", "no UTF-8 locale", 0, 0};
  std::shared_ptr<SharedFile> file;
  if (ZipResult r = OpenForReading(archiveFile, file); !r.ok())
    return r;
  Directory directory;
  if (ZipResult r = ReadDirectory(file, directory); !r.ok())
    return r;
  const std::vector<EntryHeader>& headers = directory.entries;
  const std::string wanted = SlashName(name);
  size_t found = SIZE_MAX;
  // An exact match anywhere beats one that differs in case. With "A.txt" before "a.txt", asking
  // for "a.txt" gives the second entry; asking for "A.TXT" matches neither here, and the next loop
  // takes the first.
  for (size_t i = 0; i < headers.size() && found == SIZE_MAX; ++i)
    if (headers[i].nameOk && headers[i].kind == EntryKind::File && SlashName(headers[i].name) == wanted)
      found = i;
  for (size_t i = 0; i < headers.size() && found == SIZE_MAX; ++i)
    if (headers[i].nameOk && headers[i].kind == EntryKind::File && SameIgnoringAsciiCase(SlashName(headers[i].name), wanted))
      found = i;
  if (found == SIZE_MAX)
    return {ZipError::EntryMissing, std::string(name), "the archive holds no such file", 0, 0};
  const EntryHeader& h = headers[found];
  if (!h.problem.ok())
    return h.problem;
  // The declared size is tested before any data are read; an entry of exactly `maxBytes` passes.
  // The test for a positive size keeps a negative one from turning into a huge unsigned number.
  if (h.size > 0 && static_cast<uint64_t>(h.size) > maxBytes)
    return {ZipError::TooLarge, h.name, "the entry is larger than allowed", 0, 0};

  ZipResult result;
  // The reader is given this one header only, so the first header it returns is the wanted entry
  // and no search is needed.
  auto reader = Reader::open(file, std::string(password), directory, {&h}, result);
  if (!reader)
    return result;
  archive* a = reader->get();
  archive_entry* e = nullptr;
  int r = archive_read_next_header(a, &e);
  // A warning is refused too: the local header then disagrees with the directory entry that was
  // chosen.
  if (r != ARCHIVE_OK)
    return {r == ARCHIVE_WARN ? ClassifyDataError(a) : ZipError::BadArchive, h.name,
            r == ARCHIVE_EOF ? "the archive ended early" : ErrorText(a), 0, 0};
  EntryData entry(a, h);
  char buffer[65536];
  // Reads until 0 comes back, since an error can still show up at the end; on an error the bytes
  // gathered so far are dropped.
  while (true) {
    la_ssize_t n = entry.read(buffer, sizeof buffer);
    if (n < 0) {
      data.clear();
      return entry.failure();
    }
    if (n == 0)
      break;
    data.append(buffer, static_cast<size_t>(n));
  }
  result.entryCount = 1;
  return result;
}

// Reads all entries' data first, then lists the archive again to compare names. No handlers are
// attached to `reader`, so a failure is neither retried nor ignored.
ZipResult VerifyZipArchive(const fs::path& archiveFile, std::string_view password,
                           const std::vector<std::string>& expectedNames)
{
  ZipArchive reader;
  reader.password = std::string(password);
  ZipResult tested = reader.testAll(archiveFile);
  if (!tested.ok())
    return tested;
  std::vector<ZipEntryInfo> entries;
  if (ZipResult listed = ListZipEntries(archiveFile, entries); !listed.ok())
    return listed;
  ZipResult result;
  result.entryCount = entries.size();
  // Must come before the loop, which uses one index for both lists.
  if (entries.size() != expectedNames.size()) {
    result.error = ZipError::CountMismatch;
    result.message = "the archive holds " + std::to_string(entries.size()) + " entries, " +
                     std::to_string(expectedNames.size()) + " were expected";
    return result;
  }
  // Names are compared by position, so order counts: "b", "a" against an expected "a", "b" fails
  // with "entry 1 is not a".
  for (size_t i = 0; i < entries.size(); ++i) {
    if (SlashName(entries[i].name) != SlashName(expectedNames[i])) {
      result.error = ZipError::CountMismatch;
      result.entry = entries[i].name;
      result.message = "entry " + std::to_string(i + 1) + " is not " + expectedNames[i];
      return result;
    }
  }
  return result;
}

} // namespace corvane
