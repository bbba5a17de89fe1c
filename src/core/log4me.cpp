#include "core/log4me.h"

#include <utility>

#include "core/encoding.h"
#include "core/inifile.h"
#include "core/programdir.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace corvane {
namespace log4me {

namespace {

constexpr const char* kIniName = "log4me.ini";
constexpr const char* kErrorFileName = "log4me_err.log";

// Milliseconds since 1970-01-01 of a local time, for "has a second passed" only.
std::int64_t MillisOf(const LocalTime& t)
{
  // Days from the civil date (Howard Hinnant's algorithm).
  const int y = t.year - (t.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (t.month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + t.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  return ((days * 24 + t.hour) * 60 + t.minute) * 60000LL + t.second * 1000LL + t.millisecond;
}

std::string TwoDigits(int v) { return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

std::string FormatTime(const LocalTime& t)
{
  char ms[4] = {static_cast<char>('0' + t.millisecond / 100 % 10),
                static_cast<char>('0' + t.millisecond / 10 % 10),
                static_cast<char>('0' + t.millisecond % 10), 0};
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second) + "." + ms;
}

std::string FormatDate(const LocalTime& t)
{
  return std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day);
}

std::string LowerAscii(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
  return s;
}

struct State {
  std::mutex lock; // serializes everything below, the error file included
  std::atomic<bool> info{false};
  bool debug = false;
  bool error = false; // kept for the level table; no routine writes error lines yet
  bool started = false;
  fs::path folder;
  std::int64_t lastRead = 0;
  std::string currentFile;
  int fd = -1;
  std::function<LocalTime()> clock;
};

// Never destroyed in a program (threads may log while it ends); a library that is unloaded
// frees it with Unload().
State*& StatePointer()
{
  static State* state = new State;
  return state;
}

State& TheState()
{
  State*& state = StatePointer();
  if (state == nullptr)
    state = new State;
  return *state;
}

LocalTime Now(State& s) { return s.clock ? s.clock() : LocalNow(); }

void CloseStream(State& s)
{
  if (s.fd >= 0)
    ::close(s.fd);
  s.fd = -1;
}

// CR and LF of a text as the two characters "\r" and "\n", so that one text is one line and
// no text can pass for a line of its own.
std::string OneLine(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

// Opens a log file for appending, made 0600 when new (the lines carry login tids). One made by
// an older version with wider rights is closed to others as well.
int OpenPrivate(const fs::path& file)
{
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  struct stat st{};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0 &&
      st.st_uid == ::geteuid())
    ::fchmod(fd, st.st_mode & 0700);
  return fd;
}

// Makes the folder and every missing parent, each 0700; folders already there keep their
// rights (the log folder may be the program folder itself).
std::error_code MakePrivateFolders(const fs::path& folder)
{
  std::error_code ec;
  if (folder.empty() || fs::is_directory(folder, ec))
    return {};
  if (const fs::path parent = folder.parent_path(); parent != folder)
    if (std::error_code up = MakePrivateFolders(parent))
      return up;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return {errno, std::generic_category()};
  if (!fs::is_directory(folder, ec))
    return std::make_error_code(std::errc::not_a_directory);
  return {};
}

void WriteErrorLine(const LocalTime& now, const std::string& text)
{
  const std::string line =
      Utf8ToAnsi(FormatDate(now) + " " + FormatTime(now) + " " + OneLine(text) + "\r\n");
  const fs::path file = ProgramDir() / kErrorFileName;
  int fd = OpenPrivate(file);
  if (fd < 0)
    return; // nowhere left to report to
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}

void ReadLogConfig(State& s, const LocalTime& now)
{
  s.info = false;
  s.debug = false;
  s.error = false;
  const fs::path dir = ProgramDir();
  std::string refusal;
  auto ini = ReadIniFile(dir / kIniName, &refusal);
  if (!ini && !refusal.empty())
    WriteErrorLine(now, std::string(kIniName) + " is not read: " + refusal);
  if (ini) {
    std::string path = ini->value("log4me", "path").value_or("logs");
    for (char& c : path)
      if (c == '\\')
        c = '/';
    s.folder = path.empty() ? dir : dir / path;
    const std::string level = LowerAscii(ini->value("log4me", "level").value_or("info"));
    s.debug = level == "debug";
    s.info = s.debug || level == "info";
    s.error = s.info || level == "error";
  }
  s.lastRead = MillisOf(now);
}

// Appends the bytes to the named file through the open stream; opens (and makes the
// folder of) the file when the name changed or no stream is open. Returns the failure's
// text, or "" when the bytes were written.
std::string AppendLogText(State& s, const fs::path& file, const std::string& bytes)
{
  if (file.string() != s.currentFile) {
    s.currentFile = file.string();
    CloseStream(s);
  }
  if (s.fd < 0) {
    std::error_code ec;
    const bool existed = fs::exists(file, ec);
    const fs::path folder = file.parent_path();
    if (!fs::is_directory(folder, ec)) {
      ec = MakePrivateFolders(folder);
      if (ec)
        return "Unable to create directory \"" + folder.string() + "\". " + ec.message();
    }
    int fd = OpenPrivate(file);
    if (fd < 0)
      return std::string(existed ? "Cannot open file \"" : "Cannot create file \"") + file.string() +
             "\". " + std::strerror(errno);
    s.fd = fd;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(s.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return "Cannot write file \"" + file.string() + "\". " + std::strerror(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  return {};
}

void WriteLogLine(State& s, std::string_view text)
{
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.started)
    return;
  const LocalTime now = Now(s);
  if (MillisOf(now) - s.lastRead > 1000)
    ReadLogConfig(s, now); // the line in hand is written even when this switches logging off
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    text = text.substr(0, nul);
  const std::string line = Utf8ToAnsi(FormatTime(now) + " " + OneLine(text) + "\r\n");
  const fs::path file = s.folder / (FormatDate(now) + ".log");
  try {
    std::string failure = AppendLogText(s, file, line);
    if (!failure.empty())
      WriteErrorLine(now, failure);
  } catch (const std::exception& e) {
    WriteErrorLine(now, e.what());
  }
}

} // namespace

LocalTime LocalNow()
{
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  ::localtime_r(&ts.tv_sec, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          static_cast<int>(ts.tv_nsec / 1000000)};
}

void Start()
{
  State& s = TheState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    CloseStream(s);
    s.currentFile.clear();
    s.started = true;
    ReadLogConfig(s, Now(s));
  }
  LogInfo("log4me:application starting....");
}

void Stop()
{
  LogInfo("log4me:application stoping....");
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.started = false;
  s.info = false;
  s.debug = false;
  s.error = false;
  CloseStream(s);
  s.folder.clear();
  s.currentFile.clear();
}

void Unload()
{
  Stop();
  delete std::exchange(StatePointer(), nullptr);
}

bool InfoEnabled() { return TheState().info; }

void SetClockForTesting(std::function<LocalTime()> clock)
{
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.clock = std::move(clock);
}

} // namespace log4me

void LogInfo(std::string_view text)
{
  log4me::State& s = log4me::TheState();
  if (!s.info)
    return;
  try {
    log4me::WriteLogLine(s, "[info ]" + std::string(text));
  } catch (...) {
    // Logging never interrupts the caller (an allocation failure at worst).
  }
}

} // namespace corvane
