// Extracting and testing: names are checked and planned on the calling thread, then the
// entries' data are read by several readers over the same file, each taking a share of the
// entries. Failures are gathered and handed to the handlers on the calling thread between
// rounds; an entry that was stopped half-way is removed and stays pending.

#include "platform/zip/ziparchive.h"

#include "core/workpath.h"
#include "platform/zip/zipreader_p.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace corvane {

using namespace zipdetail;

namespace {

constexpr int kMaxRetries = 3;

class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept
  {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  int release()
  {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset()
  {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

std::string Lower(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
  return s;
}

// The folders the entries go into. Each folder is looked up once, as ResolveWorkPath would
// look it up (the exact name when it exists, else the first entry of another ASCII letter
// case, else the name as given; a symbolic link refuses the name), so planning costs the
// length of the names, not their depth times it. Read-only once the plan is made.
class FolderTree {
public:
  static constexpr size_t kRoot = 0;
  explicit FolderTree(int rootFd) : rootFd_(rootFd) { nodes_.emplace_back(SIZE_MAX, "", true); }

  // The folder `part` inside `node`; nullopt when a symbolic link is in the way.
  std::optional<size_t> child(size_t node, const std::string& part)
  {
    std::string key = Lower(part);
    if (auto it = nodes_[node].children.find(key); it != nodes_[node].children.end())
      return it->second;
    bool isFolder = false;
    auto spelled = spell(node, part, isFolder);
    if (!spelled)
      return std::nullopt;
    nodes_.emplace_back(node, std::move(*spelled), isFolder);
    nodes_[node].children.emplace(std::move(key), nodes_.size() - 1);
    return nodes_.size() - 1;
  }

  // How `part` inside `node` is spelled on disk (as given when it is not there); nullopt for a
  // symbolic link. `isFolder`: it exists as a folder.
  std::optional<std::string> spell(size_t node, const std::string& part, bool& isFolder)
  {
    isFolder = false;
    Node& n = nodes_[node];
    if (!n.onDisk)
      return part;
    if (!n.listed)
      list(node);
    auto found = n.exact.find(part);
    if (found == n.exact.end()) {
      auto folded = n.folded.find(Lower(part));
      if (folded == n.folded.end())
        return part;
      found = n.exact.find(folded->second);
    }
    if (found->second == DT_LNK)
      return std::nullopt;
    isFolder = found->second == DT_DIR;
    return found->first;
  }

  size_t parent(size_t node) const { return nodes_[node].parent; }
  const std::string& spelling(size_t node) const { return nodes_[node].spelling; }

  // The components from the base folder down to `node`, or from `from` (an ancestor) down.
  std::vector<const std::string*> path(size_t node, size_t from = kRoot) const
  {
    std::vector<const std::string*> parts;
    for (; node != from && node != kRoot; node = nodes_[node].parent)
      parts.push_back(&nodes_[node].spelling);
    std::reverse(parts.begin(), parts.end());
    return parts;
  }

private:
  struct Node {
    Node(size_t up, std::string spelled, bool exists) : parent(up), spelling(std::move(spelled)), onDisk(exists) {}
    size_t parent;
    std::string spelling;
    bool onDisk; // exists as a folder, so its entries are looked up
    bool listed = false;
    std::unordered_map<std::string, size_t> children; // lower-case component -> node
    std::unordered_map<std::string, unsigned char> exact; // on-disk entries -> their DT_ type
    std::unordered_map<std::string, std::string> folded;  // lower-case -> the first such entry
  };

  void list(size_t node)
  {
    nodes_[node].listed = true;
    int fd = fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
    for (const std::string* part : path(node)) {
      int next = fd < 0 ? -1 : openat(fd, part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0)
        ::close(fd);
      fd = next;
    }
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
      if (fd >= 0)
        ::close(fd);
      return; // nothing can be looked up there: the names are kept as given
    }
    Node& n = nodes_[node];
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..")
        continue;
      unsigned char type = e->d_type;
      struct stat st {};
      if (type == DT_UNKNOWN && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      n.folded.emplace(Lower(name), name);
      n.exact.emplace(std::move(name), type);
    }
    closedir(d);
  }

  int rootFd_;
  std::vector<Node> nodes_;
};

struct PlanEntry {
  size_t index = 0;   // position of the entry in the directory
  std::string name;   // decoded name, for messages
  size_t folder = FolderTree::kRoot; // write mode: the folder itself, or the file's folder
  std::string leaf;   // write mode: the file's name in its folder, as spelled on disk
  bool isDirectory = false;
  bool superseded = false; // a later entry of the same name wins
  const EntryHeader* header = nullptr;
};

struct Failure {
  size_t plan = SIZE_MAX; // position in the plan, SIZE_MAX for the archive as a whole
  ZipResult detail;
};

ZipResult Errno(ZipError code, const std::string& entry, const std::string& what, int err)
{
  return {code, entry, what + ": " + std::strerror(err), err, 0};
}

// Opens (and with mkdir, makes) the folders `parts` below `fromFd`, one component at a time,
// never following a symbolic link.
Fd OpenFolder(int fromFd, const std::vector<const std::string*>& parts, const std::string& entry, ZipResult& error)
{
  Fd current(fcntl(fromFd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) {
    error = Errno(ZipError::WriteFailed, entry, "cannot use the base folder", errno);
    return Fd();
  }
  for (const std::string* part : parts) {
    if (mkdirat(current.get(), part->c_str(), 0777) != 0 && errno != EEXIST) {
      error = Errno(ZipError::WriteFailed, entry, "cannot create folder " + *part, errno);
      return Fd();
    }
    Fd next(openat(current.get(), part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      int err = errno;
      bool refused = err == ELOOP || err == ENOTDIR;
      error = Errno(refused ? ZipError::UnsafeName : ZipError::WriteFailed, entry,
                    refused ? *part + " is a symbolic link or not a folder" : "cannot open folder " + *part, err);
      return Fd();
    }
    current = std::move(next);
  }
  return current;
}

// One reader's way to the entries' folders: the last folder it opened and that folder's
// parent stay open, so entries of one folder, of sibling folders or of a sub-folder cost one
// step each instead of a walk from the base folder.
class FolderCache {
public:
  FolderCache(const FolderTree& tree, int rootFd) : tree_(tree), rootFd_(rootFd) {}

  int open(size_t node, const std::string& entry, ZipResult& error)
  {
    if (node == FolderTree::kRoot)
      return rootFd_;
    if (node == last_ && lastFd_.get() >= 0)
      return lastFd_.get();
    size_t parent = tree_.parent(node);
    Fd parentFd;
    if (parent == last_ && lastFd_.get() >= 0)
      parentFd = std::move(lastFd_);
    else if (parent == lastParent_ && lastParentFd_.get() >= 0)
      parentFd = std::move(lastParentFd_);
    else if (parent == FolderTree::kRoot)
      parentFd = Fd(fcntl(rootFd_, F_DUPFD_CLOEXEC, 0));
    else
      parentFd = OpenFolder(rootFd_, tree_.path(parent), entry, error);
    if (parentFd.get() < 0) {
      forget();
      if (error.ok())
        error = Errno(ZipError::WriteFailed, entry, "cannot use the base folder", errno);
      return -1;
    }
    Fd fd = OpenFolder(parentFd.get(), {&tree_.spelling(node)}, entry, error);
    if (fd.get() < 0) {
      forget();
      return -1;
    }
    lastParent_ = parent;
    lastParentFd_ = std::move(parentFd);
    last_ = node;
    lastFd_ = std::move(fd);
    return lastFd_.get();
  }

private:
  void forget()
  {
    last_ = lastParent_ = SIZE_MAX;
    lastFd_.reset();
    lastParentFd_.reset();
  }
  const FolderTree& tree_;
  int rootFd_;
  size_t last_ = SIZE_MAX, lastParent_ = SIZE_MAX;
  Fd lastFd_, lastParentFd_;
};

struct Shared {
  std::shared_ptr<SharedFile> file;
  std::string password;
  int rootFd = -1; // -1 when testing
  const Directory* directory = nullptr;
  const std::vector<PlanEntry>* plan = nullptr;
  const FolderTree* folders = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> bytes{0};
  std::mutex mutex;
  std::condition_variable wake;
  unsigned running = 0;
  std::vector<Failure> failures;
  std::vector<size_t> done; // plan positions finished this round
};

void RecordFailure(Shared& s, size_t plan, ZipResult detail)
{
  std::lock_guard lock(s.mutex);
  s.failures.push_back({plan, std::move(detail)});
  s.stop = true;
}

enum class EntryOutcome { Done, Failed, Interrupted };

EntryOutcome ExtractEntry(Shared& s, archive* a, archive_entry* e, size_t pos, FolderCache* folders,
                          std::vector<char>& buffer)
{
  const PlanEntry& p = (*s.plan)[pos];
  EntryData entry(a, *p.header);
  auto readFailure = [&] {
    RecordFailure(s, pos, entry.failure());
    return EntryOutcome::Failed;
  };
  if (s.rootFd < 0) { // testing: read to the end, checksum included
    while (true) {
      if (s.stop)
        return EntryOutcome::Interrupted;
      la_ssize_t n = entry.read(buffer.data(), buffer.size());
      if (n < 0)
        return readFailure();
      if (n == 0)
        return EntryOutcome::Done;
      s.bytes += static_cast<uint64_t>(n);
    }
  }

  ZipResult error;
  const int folderFd = folders->open(p.folder, p.name, error);
  if (folderFd < 0) {
    RecordFailure(s, pos, error);
    return EntryOutcome::Failed;
  }
  const std::string& leaf = p.leaf;
  std::string temp; // set when an existing file is replaced through a new one
  Fd out(openat(folderFd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0 && errno == EEXIST) {
    struct stat st {};
    if (fstatat(folderFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      for (unsigned n = 0; n < 100 && out.get() < 0; ++n) {
        temp = ".~" + std::to_string(getpid()) + "-" + std::to_string(pos) + "-" + std::to_string(n) + ".part";
        out = Fd(openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.get() < 0 && errno != EEXIST)
          break;
      }
    } else {
      RecordFailure(s, pos, {ZipError::WriteFailed, p.name, "the name exists and is not a regular file", EEXIST, 0});
      return EntryOutcome::Failed;
    }
  }
  if (out.get() < 0) {
    int err = errno;
    RecordFailure(s, pos, Errno(err == ELOOP ? ZipError::UnsafeName : ZipError::WriteFailed, p.name, "cannot create the file", err));
    return EntryOutcome::Failed;
  }
  const std::string& written = temp.empty() ? leaf : temp;
  auto discard = [&] {
    out.reset();
    unlinkat(folderFd, written.c_str(), 0);
  };
  while (true) {
    if (s.stop) {
      discard();
      return EntryOutcome::Interrupted;
    }
    la_ssize_t n = entry.read(buffer.data(), buffer.size());
    if (n < 0) {
      discard();
      return readFailure();
    }
    if (n == 0)
      break;
    const char* data = buffer.data();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      ssize_t w = ::write(out.get(), data, left);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        int err = w < 0 ? errno : EIO;
        discard();
        RecordFailure(s, pos, Errno(ZipError::WriteFailed, p.name, "cannot write the file", err));
        return EntryOutcome::Failed;
      }
      data += w;
      left -= static_cast<size_t>(w);
    }
    s.bytes += static_cast<uint64_t>(n);
  }
  if (archive_entry_mtime_is_set(e)) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(archive_entry_mtime(e));
    times[1].tv_nsec = archive_entry_mtime_nsec(e);
    futimens(out.get(), times); // the time is a courtesy; failing to set it fails nothing
  }
  if (::close(out.release()) != 0) {
    int err = errno;
    unlinkat(folderFd, written.c_str(), 0);
    RecordFailure(s, pos, Errno(ZipError::WriteFailed, p.name, "cannot write the file", err));
    return EntryOutcome::Failed;
  }
  if (!temp.empty() && renameat(folderFd, temp.c_str(), folderFd, leaf.c_str()) != 0) {
    int err = errno;
    unlinkat(folderFd, temp.c_str(), 0);
    RecordFailure(s, pos, Errno(ZipError::WriteFailed, p.name, "cannot replace the file", err));
    return EntryOutcome::Failed;
  }
  return EntryOutcome::Done;
}

// One reader: its share of the plan, sorted by the entries' local headers, which is the order
// libarchive returns them in from the reader's own directory.
void Work(Shared& s, std::vector<size_t> share)
{
  Utf8LocaleScope locale;
  std::vector<char> buffer(1 << 20);
  ZipResult opened;
  std::unique_ptr<Reader> reader;
  std::vector<const EntryHeader*> headers;
  for (size_t pos : share)
    headers.push_back((*s.plan)[pos].header);
  if (!locale.ok())
    opened = {ZipError::Internal, "", "no UTF-8 locale", 0, 0};
  else
    reader = Reader::open(s.file, s.password, *s.directory, headers, opened);
  if (!reader) {
    RecordFailure(s, SIZE_MAX, opened);
  } else {
    std::optional<FolderCache> folders;
    if (s.rootFd >= 0)
      folders.emplace(*s.folders, s.rootFd);
    archive* a = reader->get();
    archive_entry* e = nullptr;
    for (size_t next = 0; next < share.size() && !s.stop; ++next) {
      const size_t pos = share[next];
      int r = archive_read_next_header(a, &e);
      if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) {
        RecordFailure(s, SIZE_MAX, {ZipError::BadArchive, "", r == ARCHIVE_EOF ? "the archive ended early" : ErrorText(a), 0, 0});
        break;
      }
      if (r == ARCHIVE_WARN) { // the local header disagrees with the directory
        RecordFailure(s, pos, {ClassifyDataError(a), (*s.plan)[pos].name, ErrorText(a), 0, 0});
        break;
      }
      if (ExtractEntry(s, a, e, pos, folders ? &*folders : nullptr, buffer) == EntryOutcome::Done) {
        std::lock_guard lock(s.mutex);
        s.done.push_back(pos);
      }
    }
  }
  std::lock_guard lock(s.mutex);
  --s.running;
  s.wake.notify_all();
}

} // namespace

ZipResult ZipArchive::extractAll(const fs::path& archiveFile) { return readAll(archiveFile, true); }

ZipResult ZipArchive::testAll(const fs::path& archiveFile) { return readAll(archiveFile, false); }

ZipResult ZipArchive::readAll(const fs::path& archiveFile, bool write)
{
  closed_ = false;
  const ZipOperation op = write ? ZipOperation::Extract : ZipOperation::Test;
  const std::string archiveName = archiveFile.string();
  ZipRun run(*this, op);
  double& percent = run.percent;
  bool& cancel = run.cancel;
  size_t& count = run.count;
  ZipResult& first = run.first;
  const Utf8LocaleScope*& activeLocale = run.activeLocale;
  auto progress = [&](ZipPhase phase) { run.progress(phase); };
  auto finish = [&]() { return run.finish(); };
  auto keep = [&](const ZipResult& r) { run.keep(r); };
  // The handlers' answer for one failure; Fail when none is attached.
  auto decide = [&](const ZipResult& r, bool canRetry = false) {
    Utf8LocaleScope::Pause pause(activeLocale);
    ZipFailureAction action = ZipFailureAction::Fail;
    const std::string& fileName = r.entry.empty() ? archiveName : r.entry;
    if (r.error == ZipError::BadPassword && onPasswordFailure) {
      std::string newPassword;
      bool skip = false;
      onPasswordFailure(*this, fileName, newPassword, skip);
      if (skip)
        action = ZipFailureAction::Ignore;
      else if (!newPassword.empty()) {
        password = newPassword;
        action = ZipFailureAction::Retry;
      }
    } else if (onFileFailure) {
      onFileFailure(*this, fileName, op, r.nativeError, static_cast<int>(r.error), r.message, action);
    }
    return run.settle(action, r, canRetry);
  };

  progress(ZipPhase::Start);
  if (cancel || closed_)
    return finish();
  Utf8LocaleScope locale;
  activeLocale = &locale;
  if (!locale.ok()) {
    decide({ZipError::Internal, "", "no UTF-8 locale", 0, 0});
    return finish();
  }
  int openError = 0;
  auto file = SharedFile::open(archiveFile, openError);
  if (!file) {
    decide(Errno(ZipError::CannotOpen, "", "cannot open the archive", openError));
    return finish();
  }
  Fd root;
  if (write) {
    root = Fd(::open(baseDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
      decide(Errno(ZipError::WriteFailed, "", "cannot open the base folder " + baseDir.string(), errno));
      return finish();
    }
  }
  Directory directory;
  if (ZipResult r = ReadDirectory(file, directory); !r.ok()) {
    decide(r);
    return finish();
  }
  const std::vector<EntryHeader>& headers = directory.entries;

  // The plan: every name checked before a byte is written.
  std::vector<PlanEntry> plan;
  FolderTree folders(root.get());
  std::map<std::pair<size_t, std::string>, size_t> fileAt; // (folder, lower-case name) -> plan position
  for (size_t i = 0; i < headers.size(); ++i) {
    const EntryHeader& h = headers[i];
    PlanEntry p;
    p.index = i;
    p.name = h.name;
    p.isDirectory = h.kind == EntryKind::Directory;
    p.header = &h;
    ZipResult refusal;
    if (!h.nameOk) {
      refusal = {ZipError::UnsafeName, h.name, "the entry's name is neither CP936 nor UTF-8", 0, 0};
    } else if (!h.problem.ok()) {
      refusal = h.problem;
    } else if (write && h.kind == EntryKind::Other) {
      refusal = {ZipError::UnsupportedEntry, h.name, "the entry is a link, a FIFO, a device or another special file", 0, 0};
    } else if (write) {
      std::string name = h.name;
      if (p.isDirectory && !name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
      auto parts = SplitRelativeName(name);
      std::optional<size_t> folder = parts ? std::optional<size_t>(FolderTree::kRoot) : std::nullopt;
      const size_t folderParts = parts ? parts->size() - (p.isDirectory ? 0 : 1) : 0;
      for (size_t k = 0; folder && k < folderParts; ++k)
        folder = folders.child(*folder, (*parts)[k]);
      std::optional<std::string> leaf;
      if (folder && !p.isDirectory) {
        bool isFolder = false;
        leaf = folders.spell(*folder, parts->back(), isFolder);
      }
      if (!folder || (!p.isDirectory && !leaf)) {
        refusal = {ZipError::UnsafeName, h.name, "the name leaves the base folder or passes a symbolic link", 0, 0};
      } else {
        p.folder = *folder;
        if (!p.isDirectory) {
          p.leaf = std::move(*leaf);
          auto [it, added] = fileAt.emplace(std::pair{p.folder, Lower(p.leaf)}, plan.size());
          if (!added) { // the later entry of one name wins, under the first one's spelling
            p.leaf = plan[it->second].leaf;
            plan[it->second].superseded = true;
            it->second = plan.size();
          }
        }
      }
    }
    if (!refusal.ok()) {
      if (decide(refusal) != ZipFailureAction::Ignore)
        return finish();
      continue;
    }
    plan.push_back(std::move(p));
  }

  uint64_t total = 0;
  std::vector<size_t> pending;
  std::vector<int> retries(plan.size(), 0);
  for (size_t i = 0; i < plan.size(); ++i) {
    PlanEntry& p = plan[i];
    if (write && p.superseded)
      continue;
    if (write && p.isDirectory) {
      while (true) {
        ZipResult error;
        Fd made = OpenFolder(root.get(), folders.path(p.folder), p.name, error);
        if (made.get() >= 0) {
          ++count;
          break;
        }
        ZipFailureAction action = decide(error, true);
        if (action == ZipFailureAction::Retry && ++retries[i] > kMaxRetries) {
          keep(error);
          return finish();
        }
        if (action == ZipFailureAction::Fail)
          return finish();
        if (action == ZipFailureAction::Ignore)
          break;
      }
      continue;
    }
    pending.push_back(i);
    total += static_cast<uint64_t>(std::max<int64_t>(0, p.header->size));
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned maxWorkers = threads ? std::min(threads, 64u) : std::min(8u, cores);
  uint64_t doneBefore = 0;
  while (!pending.empty()) {
    // The caller's number of readers, or one per core with at least 1 MB or 1,000 entries
    // each: every reader reads only its own entries' headers, from a directory of its own.
    unsigned workers = static_cast<unsigned>(std::min<size_t>(maxWorkers, pending.size()));
    if (!threads)
      workers = static_cast<unsigned>(std::min<uint64_t>(
          workers, std::max<uint64_t>({1, total >> 20, pending.size() / 1000})));
    // Largest entries first, each to the reader with the least bytes so far.
    std::vector<size_t> bySize = pending;
    std::stable_sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) {
      return plan[a].header->size > plan[b].header->size;
    });
    std::vector<std::vector<size_t>> shares(workers);
    std::vector<uint64_t> load(workers, 0);
    for (size_t pos : bySize) {
      size_t w = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
      shares[w].push_back(pos);
      load[w] += static_cast<uint64_t>(std::max<int64_t>(1, plan[pos].header->size));
    }
    Shared s;
    s.file = file;
    s.password = password;
    s.rootFd = write ? root.get() : -1;
    s.directory = &directory;
    s.plan = &plan;
    s.folders = &folders;
    s.running = workers;
    std::vector<std::thread> pool;
    for (auto& share : shares) {
      std::sort(share.begin(), share.end(),
                [&](size_t a, size_t b) { return plan[a].header->localOffset < plan[b].header->localOffset; });
      pool.emplace_back(Work, std::ref(s), share);
    }
    {
      std::unique_lock lock(s.mutex);
      while (s.running > 0) {
        s.wake.wait_for(lock, std::chrono::milliseconds(100));
        lock.unlock();
        uint64_t bytes = doneBefore + s.bytes.load();
        percent = total ? std::min(100.0, 100.0 * static_cast<double>(bytes) / static_cast<double>(total)) : 100.0;
        progress(ZipPhase::Process);
        if (cancel || closed_)
          s.stop = true;
        lock.lock();
      }
    }
    for (auto& t : pool)
      t.join();
    count += s.done.size();
    std::vector<char> finished(plan.size(), 0);
    for (size_t pos : s.done) {
      finished[pos] = 1;
      doneBefore += static_cast<uint64_t>(std::max<int64_t>(0, plan[pos].header->size));
    }
    pending.erase(std::remove_if(pending.begin(), pending.end(), [&](size_t pos) { return finished[pos] != 0; }),
                  pending.end());
    if (s.failures.empty()) {
      if (cancel || closed_)
        break;
      continue;
    }
    std::sort(s.failures.begin(), s.failures.end(), [](const Failure& a, const Failure& b) { return a.plan < b.plan; });
    bool stop = false;
    const std::string passwordTried = s.password;
    for (Failure& f : s.failures) {
      if (f.plan == SIZE_MAX) { // the archive itself: nothing more can be read
        decide(f.detail);
        stop = true;
        break;
      }
      // Entries that failed beside the first one under a password the handler has since
      // replaced are tried again under the new one without asking again.
      bool passwordReplaced = f.detail.error == ZipError::BadPassword && password != passwordTried;
      ZipFailureAction action = passwordReplaced ? ZipFailureAction::Retry : decide(f.detail, true);
      if (action == ZipFailureAction::Retry && ++retries[f.plan] > kMaxRetries) {
        keep(f.detail);
        action = ZipFailureAction::Fail;
      }
      if (action == ZipFailureAction::Fail) {
        stop = true;
        break;
      }
      if (action == ZipFailureAction::Ignore)
        pending.erase(std::find(pending.begin(), pending.end(), f.plan));
    }
    if (stop || cancel || closed_)
      break;
  }
  if (pending.empty() && first.ok())
    percent = 100;
  return finish();
}

} // namespace corvane
