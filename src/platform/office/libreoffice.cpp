/*
 * Converts batches of documents by copying them into a throwaway staging folder, running the
 * office program once over the copies and moving what it wrote to the callers' targets. The
 * single-file calls and convertToPdf() all end in the batch convert(), which holds mutex_ from
 * staging to the last move. The profile folder is made on the first start that has a file to
 * convert, reused by later ones and dropped after a run that did not exit by itself. Failures of
 * single jobs show in the returned flags, those of a whole start also in lastRun_.
 */
#include "platform/office/libreoffice.h"

#include "core/files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace corvane::office {
namespace fs = std::filesystem;

std::string ImportExtension(const fs::path& source) {
  std::string ext = source.extension().string();
  // Only ASCII letters are changed, whatever the locale: "Plan.WPS" gives ".wps" and then ".doc".
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  if (ext == ".wps") {
    return ".doc";
  }
  if (ext == ".et") {
    return ".xls";
  }
  if (ext == ".dps") {
    return ".ppt";
  }
  return ext;
}

namespace {

bool IsExecutableFile(const fs::path& p) {
  std::error_code ec;
  // The file type is tested too because a folder with search permission also passes X_OK.
  return fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

} // namespace

std::optional<fs::path> FindProgram(const fs::path& program) {
  const std::string text = program.string();
  if (text.empty()) {
    return std::nullopt;
  }
  if (text.find('/') != std::string::npos) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(program, ec);
    if (!ec && IsExecutableFile(absolute)) {
      return absolute;
    }
    return std::nullopt;
  }
  const char* pathEnv = std::getenv("PATH");
  const std::string path = pathEnv ? pathEnv : "";
  std::size_t start = 0;
  // The "<=" lets a last empty entry be seen: "/bin:" has length 5, and after "/bin" start is 5,
  // which gives one more round with an empty dir. An empty PATH likewise gives one round.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string dir = path.substr(start, end - start);
    // An empty PATH entry means the current folder, as for the shell.
    const fs::path candidate = (dir.empty() ? fs::current_path() : fs::path(dir)) / program;
    if (IsExecutableFile(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

LibreOffice::LibreOffice(LibreOfficeSettings settings, ConverterRunner& runner)
    : settings_(std::move(settings)), runner_(runner) {
  // The status is already StartFailed by default; the detail tells this state from a start that
  // was tried.
  lastRun_.detail = "not started";
}

LibreOffice::~LibreOffice() { dropProfile(); }

bool LibreOffice::available() const { return FindProgram(settings_.soffice).has_value(); }

RunResult LibreOffice::lastRun() const {
  // convert() holds this mutex while the program runs, so a call made meanwhile waits for the
  // batch to end.
  std::lock_guard lock(mutex_);
  return lastRun_;
}

fs::path LibreOffice::makePrivateDir(const std::string& prefix) const {
  fs::path base = settings_.workDir;
  if (base.empty()) {
    base = GetTempDir();
    if (base.empty()) {
      throw std::system_error(EACCES, std::generic_category(), "the private temporary folder cannot be had");
    }
  }
  // mkdtemp replaces the six X in the string itself, so pattern holds the real folder name
  // afterwards. The base folder must exist already, since only the last component is created.
  std::string pattern = (base / ("corvane-lo-" + prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) { // mkdtemp makes the folder with mode 0700
    throw std::system_error(errno, std::generic_category(), "cannot make a folder under " + base.string());
  }
  return fs::path(pattern);
}

namespace {

// The settings of the private profile, in LibreOffice's own user-layer format.
constexpr std::string_view kProfileSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="SecureURL" oor:op="fuse"><value/></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetProxyType" oor:op="fuse"><value>1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetNoProxy" oor:op="fuse"><value></value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyName" oor:op="fuse"><value>127.0.0.1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyName" oor:op="fuse"><value>127.0.0.1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetFTPProxyName" oor:op="fuse"><value>127.0.0.1</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetFTPProxyPort" oor:op="fuse"><value>9</value></prop></item>
</oor:items>
)";

} // namespace

// Needs profile_ to name the new folder already. LibreOffice reads this file from the "user"
// subfolder of its installation folder at startup, so it must be complete before the runner is
// called.
void LibreOffice::writeProfileSettings() const {
  const fs::path user = profile_ / "user";
  std::error_code ec;
  fs::create_directories(user, ec);
  if (ec) {
    throw std::system_error(ec, "cannot make " + user.string());
  }
  const fs::path file = user / "registrymodifications.xcu";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << kProfileSettings;
  // Closing flushes the buffer, so a write error such as a full disk may show only here; the
  // stream is therefore tested afterwards.
  out.close();
  if (!out) {
    throw std::system_error(EIO, std::generic_category(), "cannot write " + file.string());
  }
}

void LibreOffice::releaseProfile() {
  std::lock_guard lock(mutex_);
  dropProfile();
}

// Takes no lock itself: convert() calls it with mutex_ held, and locking the same non-recursive
// mutex again would deadlock. The path is cleared even when the removal fails, so the next start
// gets a new folder instead of the remains of the old one.
void LibreOffice::dropProfile() {
  if (!profile_.empty()) {
    std::error_code ec;
    fs::remove_all(profile_, ec);
    profile_.clear();
  }
}

namespace {

// Moves a finished PDF to the caller's name; a rename across file systems falls back to a copy.
bool MoveInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) {
    return true;
  }
  ec.clear();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    // A copy that broke off may have left a partial file, which must not pass for a result.
    fs::remove(to, ec);
    return false;
  }
  // A failure here does not matter to the caller, as the target is complete; in convert() the
  // stage guard removes the rest.
  fs::remove(from, ec);
  return true;
}

// Removes a folder tree when the scope ends, whichever way it ends.
class FolderGuard {
public:
  explicit FolderGuard(fs::path p) : path_(std::move(p)) {}
  ~FolderGuard() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copied guard would delete the folder at the end of its own scope while the first one still
  // stood for it.
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

private:
  fs::path path_;
};

} // namespace

std::string ConvertedExtension(const std::string& format) {
  return "." + format.substr(0, format.find(':'));
}

namespace {

// The format becomes a command-line argument and, through ConvertedExtension(), part of a file
// name. A leading "-" could be read as an option, a leading ":" would leave no extension, and the
// absent "/" keeps the expected output path inside the out folder.
bool IsFormatArgument(const std::string& format) {
  if (format.empty() || format.front() == ':' || format.front() == '-') {
    return false;
  }
  for (const char c : format) {
    const auto u = static_cast<unsigned char>(c);
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    std::string_view(" _-:().,").find(c) != std::string_view::npos;
    if (!ok) {
      return false;
    }
  }
  return true;
}

} // namespace

std::vector<bool> LibreOffice::convertToPdf(const std::vector<PdfJob>& jobs) {
  return convert(jobs, "pdf");
}

std::vector<bool> LibreOffice::convert(const std::vector<ConvertJob>& jobs, const std::string& format) {
  std::vector<bool> done(jobs.size(), false);
  // Returns before the lock and leaves lastRun_ as it was, since nothing is started.
  if (jobs.empty() || !IsFormatArgument(format)) {
    return done;
  }
  std::lock_guard lock(mutex_);

  fs::path stage;
  try {
    stage = makePrivateDir("stage");
  } catch (const std::system_error& e) {
    lastRun_ = RunResult{RunStatus::StartFailed, -1, e.what()};
    return done;
  }
  // Set up right after the folder exists, so every later return removes the copies and any output
  // not moved. It is destroyed before the lock is released.
  FolderGuard removeStage(stage);
  // A folder of its own keeps results apart from the copies: a staged "d0.pdf" converted to PDF
  // would otherwise have the same name as its output.
  const fs::path out = stage / "out";
  std::error_code outError;
  if (!fs::create_directory(out, outError)) {
    lastRun_ = RunResult{RunStatus::StartFailed, -1, outError.message()};
    return done;
  }

  // Staged names are the job's index, so the file LibreOffice writes ("<stem>.pdf") maps back
  // to its job even when two sources share a name.
  std::vector<std::string> staged(jobs.size());
  std::vector<std::string> argv{settings_.soffice.string(), "--headless", "--norestore"};
  const std::size_t fixedArgs = argv.size();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::error_code ec;
    if (!fs::is_regular_file(jobs[i].source, ec)) {
      continue;
    }
    // For "a/Plan.wps" and "b/Plan.docx" the copies are "d0.doc" and "d1.docx", and the results
    // "d0.pdf" and "d1.pdf". A job that is skipped keeps an empty staged entry, and the indexes of
    // the others do not shift.
    const fs::path copy = stage / ("d" + std::to_string(i) + ImportExtension(jobs[i].source));
    if (!fs::copy_file(jobs[i].source, copy, ec) || ec) {
      continue;
    }
    staged[i] = "d" + std::to_string(i);
    argv.push_back(copy.string());
  }
  // No file was added, so the program is not started and lastRun_ still describes an earlier call.
  if (argv.size() == fixedArgs) {
    return done;
  }

  if (profile_.empty()) {
    // LibreOffice never starts on a profile without its settings.
    try {
      profile_ = makePrivateDir("profile");
      writeProfileSettings();
    } catch (const std::system_error& e) {
      // Clears profile_ again, since a folder left without settings would be taken for a finished
      // profile by the next call.
      dropProfile();
      lastRun_ = RunResult{RunStatus::StartFailed, -1, e.what()};
      return done;
    }
  }
  // The options go in front of the staged files, which were appended first so that a batch without
  // usable sources needs no profile.
  argv.insert(argv.begin() + static_cast<std::ptrdiff_t>(fixedArgs),
              {"-env:UserInstallation=" + FileUrl(profile_), "--convert-to", format, "--outdir", out.string()});

  // The 5 is the number of arguments just inserted and must change with them. Three files give 3 +
  // 5 + 3 = 11 arguments and 11 - 3 - 5 = 3 files; with the default settings the limit is 2
  // minutes plus 2 times 30 seconds, so 3 minutes.
  const auto files = static_cast<long>(argv.size() - fixedArgs - 5);
  lastRun_ = runner_.run(argv, settings_.timeLimit + settings_.timePerExtraFile * std::max(files - 1, 0L));
  // Only the way the run ended is tested, not its exit code; after a normal end the presence of
  // each output file decides about its job.
  if (lastRun_.status != RunStatus::Exited) {
    // A PDF found after a killed or crashed start may be half-written, and the profile may
    // hold a lock of the dead process: trust neither.
    dropProfile();
    return done;
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (staged[i].empty()) {
      continue;
    }
    // For job 1 and "xlsx:Calc MS Excel 2007 XML" this is "out/d1.xlsx".
    const fs::path produced = out / (staged[i] + ConvertedExtension(format));
    std::error_code ec;
    if (fs::is_regular_file(produced, ec)) {
      done[i] = MoveInto(produced, jobs[i].target);
    }
  }
  return done;
}

// Uses neither mutex_ nor the profile and leaves lastRun_ alone, so it does not wait for a running
// batch.
std::string LibreOffice::versionText() {
  std::string output;
  const auto limit = std::min<std::chrono::milliseconds>(settings_.timeLimit, std::chrono::seconds(30));
  const RunResult ran = runner_.runForOutput({settings_.soffice.string(), "--version"}, limit, output);
  if (ran.status != RunStatus::Exited) {
    return {};
  }
  const std::string firstLine = output.substr(0, output.find('\n'));
  std::size_t at = 0;
  while (at < firstLine.size()) {
    const std::size_t start = firstLine.find_first_not_of(" \t\r", at);
    if (start == std::string::npos) {
      break;
    }
    const std::size_t end = std::min(firstLine.find_first_of(" \t\r", start), firstLine.size());
    if (firstLine[start] >= '0' && firstLine[start] <= '9') {
      return firstLine.substr(start, end - start);
    }
    at = end;
  }
  return {};
}

bool LibreOffice::convertToPdf(const fs::path& source, const fs::path& pdf) {
  // convert() gives one entry per job on its early returns too, so front() has an element to read.
  return convert(std::vector<ConvertJob>{{source, pdf}}, "pdf").front();
}

bool LibreOffice::convert(const fs::path& source, const fs::path& target, const std::string& format) {
  return convert(std::vector<ConvertJob>{{source, target}}, format).front();
}

} // namespace corvane::office
