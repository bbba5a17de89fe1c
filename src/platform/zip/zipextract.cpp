// Extracting and testing: names are checked and planned on the calling thread, then the
// entries' data are read by several readers over the same file, each taking a share of the
// entries. Failures are gathered and handed to the handlers on the calling thread between
// rounds; an entry that was stopped half-way is removed and stays pending.

#include "platform/zip/ziparchive.h"

#include "core/workpath.h"
#include "platform/zip/zipreader_p.h"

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

struct PlanEntry {
  size_t index = 0;               // position of the entry in the archive
  std::string name;               // decoded name, for messages
  std::vector<std::string> parts; // components under the base folder (write mode)
  bool isDirectory = false;
  EntryHeader header;
};

struct Failure {
  size_t plan = SIZE_MAX; // position in the plan, SIZE_MAX for the archive as a whole
  ZipResult detail;
};

std::string Lower(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
  return s;
}

ZipResult Errno(ZipError code, const std::string& entry, const std::string& what, int err)
{
  return {code, entry, what + ": " + std::strerror(err), err, 0};
}

// Opens (and with `create`, makes) the folder parts[0..count) under root, one component at a
// time, never following a symbolic link.
Fd OpenFolder(int rootFd, const std::vector<std::string>& parts, size_t count, const std::string& entry,
              ZipResult& error)
{
  Fd current(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) {
    error = Errno(ZipError::WriteFailed, entry, "cannot use the base folder", errno);
    return Fd();
  }
  for (size_t i = 0; i < count; ++i) {
    const char* part = parts[i].c_str();
    if (mkdirat(current.get(), part, 0777) != 0 && errno != EEXIST) {
      error = Errno(ZipError::WriteFailed, entry, "cannot create folder " + parts[i], errno);
      return Fd();
    }
    Fd next(openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      int err = errno;
      bool refused = err == ELOOP || err == ENOTDIR;
      error = Errno(refused ? ZipError::UnsafeName : ZipError::WriteFailed, entry,
                    refused ? parts[i] + " is a symbolic link or not a folder" : "cannot open folder " + parts[i],
                    err);
      return Fd();
    }
    current = std::move(next);
  }
  return current;
}

struct Shared {
  std::shared_ptr<SharedFile> file;
  std::string password;
  int rootFd = -1; // -1 when testing
  const std::vector<PlanEntry>* plan = nullptr;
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

EntryOutcome ExtractEntry(Shared& s, archive* a, size_t pos, std::vector<char>& buffer)
{
  const PlanEntry& p = (*s.plan)[pos];
  auto readFailure = [&] {
    RecordFailure(s, pos, {ClassifyDataError(a), p.name, ErrorText(a), 0, 0});
    return EntryOutcome::Failed;
  };
  if (s.rootFd < 0) { // testing: read to the end, checksum included
    while (true) {
      if (s.stop)
        return EntryOutcome::Interrupted;
      la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
      if (n < 0)
        return readFailure();
      if (n == 0)
        return EntryOutcome::Done;
      s.bytes += static_cast<uint64_t>(n);
    }
  }

  ZipResult error;
  Fd folder = OpenFolder(s.rootFd, p.parts, p.parts.size() - 1, p.name, error);
  if (folder.get() < 0) {
    RecordFailure(s, pos, error);
    return EntryOutcome::Failed;
  }
  const std::string& leaf = p.parts.back();
  std::string temp; // set when an existing file is replaced through a new one
  Fd out(openat(folder.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0 && errno == EEXIST) {
    struct stat st {};
    if (fstatat(folder.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      for (unsigned n = 0; n < 100 && out.get() < 0; ++n) {
        temp = ".~" + std::to_string(getpid()) + "-" + std::to_string(pos) + "-" + std::to_string(n) + ".part";
        out = Fd(openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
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
    unlinkat(folder.get(), written.c_str(), 0);
  };
  while (true) {
    if (s.stop) {
      discard();
      return EntryOutcome::Interrupted;
    }
    la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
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
  if (p.header.hasMtime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(p.header.mtime);
    times[1].tv_nsec = p.header.mtimeNsec;
    futimens(out.get(), times); // the time is a courtesy; failing to set it fails nothing
  }
  if (::close(out.release()) != 0) {
    int err = errno;
    unlinkat(folder.get(), written.c_str(), 0);
    RecordFailure(s, pos, Errno(ZipError::WriteFailed, p.name, "cannot write the file", err));
    return EntryOutcome::Failed;
  }
  if (!temp.empty() && renameat(folder.get(), temp.c_str(), folder.get(), leaf.c_str()) != 0) {
    int err = errno;
    unlinkat(folder.get(), temp.c_str(), 0);
    RecordFailure(s, pos, Errno(ZipError::WriteFailed, p.name, "cannot replace the file", err));
    return EntryOutcome::Failed;
  }
  return EntryOutcome::Done;
}

void Work(Shared& s, std::vector<size_t> share)
{
  Utf8LocaleScope locale;
  std::vector<char> buffer(1 << 20);
  ZipResult opened;
  std::unique_ptr<Reader> reader;
  if (!locale.ok())
    opened = {ZipError::Internal, "", "no UTF-8 locale", 0, 0};
  else
    reader = Reader::open(s.file, s.password, true, opened);
  if (!reader) {
    RecordFailure(s, SIZE_MAX, opened);
  } else {
    archive* a = reader->get();
    archive_entry* e = nullptr;
    size_t next = 0;
    for (size_t index = 0; next < share.size() && !s.stop; ++index) {
      int r = archive_read_next_header(a, &e);
      if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) {
        RecordFailure(s, SIZE_MAX, {ZipError::BadArchive, "", r == ARCHIVE_EOF ? "the archive ended early" : ErrorText(a), 0, 0});
        break;
      }
      size_t pos = share[next];
      if ((*s.plan)[pos].index != index)
        continue;
      ++next;
      if (ExtractEntry(s, a, pos, buffer) == EntryOutcome::Done) {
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
  std::vector<EntryHeader> headers;
  if (ZipResult r = ReadHeaders(file, headers); !r.ok()) {
    decide(r);
    return finish();
  }

  // The plan: every name checked before a byte is written.
  std::vector<PlanEntry> plan;
  std::map<std::string, std::string> folderSpelling; // lower-case key -> first spelling seen
  std::map<std::string, size_t> fileAt;               // lower-case key -> plan position
  for (size_t i = 0; i < headers.size(); ++i) {
    EntryHeader& h = headers[i];
    PlanEntry p;
    p.index = i;
    p.name = h.name;
    p.isDirectory = h.kind == EntryKind::Directory;
    ZipResult refusal;
    if (!h.nameOk) {
      refusal = {ZipError::UnsafeName, h.name, "the entry's name is neither CP936 nor UTF-8", 0, 0};
    } else if (write && h.kind == EntryKind::Other) {
      refusal = {ZipError::UnsupportedEntry, h.name, "the entry is a link, a device or another special file", 0, 0};
    } else if (write) {
      std::string name = h.name;
      if (p.isDirectory && !name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
      auto parts = SplitRelativeName(name);
      auto resolved = parts ? ResolveWorkPath(baseDir, name) : std::nullopt;
      if (!resolved) {
        refusal = {ZipError::UnsafeName, h.name, "the name leaves the base folder or passes a symbolic link", 0, 0};
      } else {
        // The resolver appends one path element per component, spelled as found on disk.
        std::vector<std::string> spelled;
        for (const auto& element : *resolved)
          spelled.push_back(element.string());
        spelled.erase(spelled.begin(), spelled.end() - static_cast<std::ptrdiff_t>(parts->size()));
        std::string key;
        for (size_t k = 0; k < spelled.size(); ++k) {
          key += (k ? "/" : "") + Lower(spelled[k]);
          bool isFolder = k + 1 < spelled.size() || p.isDirectory;
          if (!isFolder)
            break;
          auto [it, added] = folderSpelling.emplace(key, spelled[k]);
          if (!added)
            spelled[k] = it->second;
        }
        p.parts = std::move(spelled);
        if (!p.isDirectory) {
          auto [it, added] = fileAt.emplace(key, plan.size());
          if (!added) { // the later entry of one name wins, under the first one's spelling
            p.parts.back() = plan[it->second].parts.back();
            plan[it->second].parts.clear();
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
    p.header = std::move(h);
    plan.push_back(std::move(p));
  }

  uint64_t total = 0;
  std::vector<size_t> pending;
  std::vector<int> retries(plan.size(), 0);
  for (size_t i = 0; i < plan.size(); ++i) {
    PlanEntry& p = plan[i];
    if (write && p.parts.empty())
      continue; // superseded by a later entry of the same name
    if (write && p.isDirectory) {
      while (true) {
        ZipResult error;
        Fd made = OpenFolder(root.get(), p.parts, p.parts.size(), p.name, error);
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
    total += static_cast<uint64_t>(std::max<int64_t>(0, p.header.size));
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned maxWorkers = threads ? std::min(threads, 64u) : std::min(8u, cores);
  uint64_t doneBefore = 0;
  while (!pending.empty()) {
    // The caller's number of readers, or one per core with at least 1 MB each. Every reader
    // parses every entry's header (libarchive converts each entry's time under a lock global to
    // the process), so many small entries are read by few readers: one per 64 KB of average
    // entry size.
    unsigned workers = static_cast<unsigned>(std::min<size_t>(maxWorkers, pending.size()));
    if (!threads) {
      uint64_t average = total / std::max<size_t>(1, headers.size());
      workers = static_cast<unsigned>(std::min<uint64_t>(
          {workers, std::max<uint64_t>(1, total >> 20), std::max<uint64_t>(1, average >> 16)}));
    }
    // Largest entries first, each to the reader with the least bytes so far.
    std::vector<size_t> bySize = pending;
    std::stable_sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) {
      return plan[a].header.size > plan[b].header.size;
    });
    std::vector<std::vector<size_t>> shares(workers);
    std::vector<uint64_t> load(workers, 0);
    for (size_t pos : bySize) {
      size_t w = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
      shares[w].push_back(pos);
      load[w] += static_cast<uint64_t>(std::max<int64_t>(1, plan[pos].header.size));
    }
    Shared s;
    s.file = file;
    s.password = password;
    s.rootFd = write ? root.get() : -1;
    s.plan = &plan;
    s.running = workers;
    std::vector<std::thread> pool;
    for (auto& share : shares) {
      std::sort(share.begin(), share.end(), [&](size_t a, size_t b) { return plan[a].index < plan[b].index; });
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
      doneBefore += static_cast<uint64_t>(std::max<int64_t>(0, plan[pos].header.size));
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
