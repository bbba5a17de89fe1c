#pragma once
// A writer of ZIP archives whose entries are stored (no compression, no password): the bid
// package's form. Entries are written in the order added, each local header, data and a
// CRC-32 taken while the data pass; finish() writes the central directory and the end
// records. ZIP64 records are written where a size or offset reaches 4 GiB (or the threshold a
// test sets), so packages past 4 GiB read everywhere. Names are plain ASCII without "\",
// leading "/" or "..", flagged as neither UTF-8 nor encrypted.
//
// The writer writes through a file descriptor it does not own; a failed write or a size that
// differs from the declared one throws std::system_error / std::runtime_error, after which
// the archive is incomplete and the caller removes it.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class StoredZipWriter {
public:
  explicit StoredZipWriter(int fd);

  // Adds an entry of `size` bytes with modification time `mtime` whose data `produce`
  // hands to `write` in pieces, in order.
  using WriteFn = std::function<void(const void* data, std::size_t size)>;
  void add(const std::string& name, std::uint64_t size, std::time_t mtime,
           const std::function<void(const WriteFn& write)>& produce);
  // The whole file `path` (opened without following a link) as entry `name`, with the file's
  // modification time.
  void addFile(const std::string& name, const std::filesystem::path& path);
  // Bytes held in memory.
  void addBytes(const std::string& name, std::string_view data, std::time_t mtime);

  // Writes the central directory and the end records; the archive is then whole.
  void finish();
  // The names in the order added.
  std::vector<std::string> names() const;

private:
  struct Entry {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint32_t crc = 0;
    std::uint16_t dosTime = 0, dosDate = 0;
  };
  void writeAll(const void* data, std::size_t size);
  int fd_;
  std::uint64_t offset_ = 0;
  std::vector<Entry> entries_;
  bool finished_ = false;
};

// Entries and offsets at or above `threshold` get ZIP64 records (default 0xFFFFFFFF). For
// tests of the ZIP64 form on small archives; 0 goes back to the default.
void SetZip64ThresholdForTesting(std::uint64_t threshold);

} // namespace corvane
