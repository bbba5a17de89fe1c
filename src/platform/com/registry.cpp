/*
 * Keeps class registrations as small JSON files and creates objects from the shared libraries they
 * name. RegisterClass writes one file per class and, for a class with a ProgID, a second file that
 * leads back to its identifier. CLSIDFromProgID follows that second file; CoCreateInstance goes
 * through LookUpClass to the first, loads the library unless it is already loaded, and asks its
 * class factory for the object. Lookups check owner and mode of the folders and files they use.
 * The table of loaded libraries, keyed by resolved path, is shared under loadedMutex.
 */
#include "platform/com/registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace corvane::com {

namespace fs = std::filesystem;

namespace {

// The name becomes a file name, so a slash is refused, and a leading dot too, which rules out ".."
// and keeps clear of WriteEntry's temporary files.
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'))
      return false;
  return true;
}

// Owned by us or root, writable by nobody else, of the kind asked for.
bool Trusted(const struct stat& st, bool folder, std::string* why, const fs::path& path) {
  const bool kindOk = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  const bool ownerOk = st.st_uid == geteuid() || st.st_uid == 0;
  // Mode 0644 or 0755 passes; 0664 fails on the group's write bit.
  const bool modeOk = (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (kindOk && ownerOk && modeOk) return true;
  if (why) *why = path.string() + (kindOk ? (ownerOk ? " is writable by others" : " belongs to another user")
                                          : " is not a regular file or folder");
  return false;
}

bool TrustedFolder(const fs::path& path, std::string* why) {
  struct stat st {};
  // lstat does not follow a link, so a link standing in for the folder fails the kind test even
  // when its target is a proper folder.
  if (lstat(path.c_str(), &st) != 0) {
    if (why) *why = path.string() + ": " + std::strerror(errno);
    return false;
  }
  return Trusted(st, true, why, path);
}

// Reads a registry file: no link followed, trusted, at most 64 KiB.
std::optional<nlohmann::json> ReadEntry(const fs::path& path, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::string text;
  // The checks use the open descriptor, so the file that was checked is the one read even if the
  // path is replaced meanwhile.
  bool ok = fstat(fd, &st) == 0 && Trusted(st, false, why, path) && st.st_size <= 65536;
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // read may return less than asked, so it repeats until the size fstat gave is reached. An end
    // of file before that means the file shrank, and the entry is refused.
    while (ok && done < text.size()) {
      const ssize_t n = read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else done += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  if (!ok) return std::nullopt;
  // The false makes a syntax error come back as a discarded value instead of an exception; an
  // empty file ends here too.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    if (why) *why = path.string() + " is not a JSON object";
    return std::nullopt;
  }
  return json;
}

// Writes beside the target and renames over it, so a reader finds either the old entry or the
// whole new one. "X.json" goes through ".X.json.tmp" in the same folder, because rename cannot
// cross file systems.
void WriteEntry(const fs::path& path, const std::string& text) {
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp");
  // A leftover from an interrupted run would make O_EXCL fail.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw Error(SELFREG_E_CLASS, temp.string() + ": " + std::strerror(errno));
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
    // Taken before unlink, which may change errno.
    const std::string reason = std::strerror(errno);
    unlink(temp.c_str());
    throw Error(SELFREG_E_CLASS, path.string() + ": " + reason);
  }
}

// Applies the folder check the lookups use, so registering fails at once where a lookup would
// refuse later. A new folder's mode follows the umask: 022 gives 0755, which passes; 002 gives
// 0775, which throws.
void MakeFolder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw Error(SELFREG_E_CLASS, path.string() + ": " + ec.message());
  std::string why;
  if (!TrustedFolder(path, &why)) throw Error(SELFREG_E_CLASS, why);
}

// GuidText writes upper case, so an identifier has one file however it was spelled when parsed.
fs::path ClassFile(const Guid& clsid) { return RegistryFolder() / "CLSID" / (GuidText(clsid) + ".json"); }
fs::path ProgIdFile(const std::string& progId) { return RegistryFolder() / "ProgID" / (progId + ".json"); }

// A missing or non-string member gives "", which then fails as a path or identifier in the
// callers' own checks.
std::string Text(const nlohmann::json& json, const char* name) {
  const auto it = json.find(name);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Loaded {
  void* handle = nullptr;
  // Null when the library does not export it; such a library is never unloaded.
  DllCanUnloadNowFn canUnloadNow = nullptr;
};
std::mutex loadedMutex;
std::map<fs::path, Loaded>& LoadedLibraries() {
  static std::map<fs::path, Loaded> libraries;
  return libraries;
}

} // namespace

// Reads the environment at each call. A relative XDG_DATA_HOME is passed over; with HOME=/home/u
// and nothing else set the result is /home/u/.local/share/corvane/com.
fs::path RegistryFolder() {
  if (const char* own = std::getenv("CORVANE_COM_REGISTRY"); own && *own) return own;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return fs::path(data) / "corvane" / "com";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".local" / "share" / "corvane" / "com";
}

void RegisterClass(const ClassRegistration& r) {
  // Both refusals come before the first folder is made, so a bad registration leaves nothing on
  // disk.
  if (!r.progId.empty() && !PlainName(r.progId)) throw Error(SELFREG_E_CLASS, "not a plain ProgID: " + r.progId);
  if (!r.library.is_absolute()) throw Error(SELFREG_E_CLASS, "not an absolute library path: " + r.library.string());
  const fs::path root = RegistryFolder();
  MakeFolder(root);
  MakeFolder(root / "CLSID");
  nlohmann::ordered_json entry;
  entry["InprocServer32"] = r.library.string();
  entry["ThreadingModel"] = r.threadingModel;
  if (!r.progId.empty()) entry["ProgID"] = r.progId;
  if (r.typeLib) entry["TypeLib"] = GuidText(*r.typeLib);
  if (!r.version.empty()) entry["Version"] = r.version;
  // The class file goes first: if the ProgID step fails, the class can still be created by its
  // identifier.
  WriteEntry(ClassFile(r.clsid), entry.dump(2) + "\n");
  if (!r.progId.empty()) {
    MakeFolder(root / "ProgID");
    nlohmann::ordered_json prog;
    prog["CLSID"] = GuidText(r.clsid);
    WriteEntry(ProgIdFile(r.progId), prog.dump(2) + "\n");
  }
}

void UnregisterClass(const Guid& clsid, const std::string& progId) {
  auto remove = [](const fs::path& path) {
    // A file already gone is no error, so unregistering can be repeated.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      throw Error(SELFREG_E_CLASS, path.string() + ": " + std::strerror(errno));
  };
  if (!progId.empty() && PlainName(progId)) {
    // Another class's ProgID file stays.
    const auto prog = ReadEntry(ProgIdFile(progId), nullptr);
    const auto named = prog ? ParseGuid(Text(*prog, "CLSID")) : std::nullopt;
    if (!prog || (named && *named == clsid)) remove(ProgIdFile(progId));
  }
  remove(ClassFile(clsid));
}

HRESULT LookUpClass(const Guid& clsid, ClassRegistration* registration, std::string* why) {
  const fs::path root = RegistryFolder();
  // The folders are checked as well, since a file's own mode does not say who may replace it in
  // its folder.
  if (!TrustedFolder(root, why) || !TrustedFolder(root / "CLSID", why)) return REGDB_E_CLASSNOTREG;
  const auto entry = ReadEntry(ClassFile(clsid), why);
  if (!entry) return REGDB_E_CLASSNOTREG;
  const fs::path library = Text(*entry, "InprocServer32");
  if (!library.is_absolute()) {
    if (why) *why = "no absolute InprocServer32 for " + GuidText(clsid);
    return REGDB_E_CLASSNOTREG;
  }
  // The file that will be mapped, and the folder it is named in, after links.
  std::error_code ec;
  // The resolved path also becomes the key of the loaded table, so two links to one library share
  // one entry.
  const fs::path real = fs::canonical(library, ec);
  struct stat st {};
  if (ec || stat(real.c_str(), &st) != 0) {
    if (why) *why = library.string() + ": " + (ec ? ec.message() : std::strerror(errno));
    return REGDB_E_CLASSNOTREG;
  }
  if (!Trusted(st, false, why, real) || !TrustedFolder(real.parent_path(), why)) return REGDB_E_CLASSNOTREG;
  // With a null registration the call only tests that the class could be loaded.
  if (registration) {
    registration->clsid = clsid;
    registration->library = real;
    registration->threadingModel = Text(*entry, "ThreadingModel");
    registration->progId = Text(*entry, "ProgID");
    registration->typeLib = ParseGuid(Text(*entry, "TypeLib"));
    registration->version = Text(*entry, "Version");
  }
  return S_OK;
}

// After the null check, each failure gives CO_E_CLASSSTRING and leaves a zero identifier. Whether
// the class itself is registered is not looked at.
HRESULT CLSIDFromProgID(const std::string& progId, Guid* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = Guid{};
  if (!PlainName(progId)) return CO_E_CLASSSTRING;
  const fs::path root = RegistryFolder();
  if (!TrustedFolder(root, nullptr) || !TrustedFolder(root / "ProgID", nullptr)) return CO_E_CLASSSTRING;
  const auto entry = ReadEntry(ProgIdFile(progId), nullptr);
  const auto named = entry ? ParseGuid(Text(*entry, "CLSID")) : std::nullopt;
  if (!named) return CO_E_CLASSSTRING;
  *clsid = *named;
  return S_OK;
}

HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** object, std::string* why) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ClassRegistration registration;
  // The lookup runs even when the library is already loaded, so an unregistered class can no
  // longer be created through here.
  if (const HRESULT hr = LookUpClass(clsid, &registration, why); Failed(hr)) return hr;
  DllGetClassObjectFn getClassObject = nullptr;
  {
    std::lock_guard lock(loadedMutex);
    auto& libraries = LoadedLibraries();
    auto it = libraries.find(registration.library);
    if (it == libraries.end()) {
      // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
      // keeps apart the servers' entry points, which share the same names.
      void* handle = dlopen(registration.library.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        if (why) *why = dlerror();
        return CO_E_DLLNOTFOUND;
      }
      Loaded loaded{handle, reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"))};
      it = libraries.emplace(registration.library, loaded).first;
    }
    getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(it->second.handle, "DllGetClassObject"));
  }
  if (!getClassObject) {
    if (why) *why = registration.library.string() + " exports no DllGetClassObject";
    return CO_E_ERRORINDLL;
  }
  ComPtr<IClassFactory> factory;
  if (const HRESULT hr = getClassObject(clsid, IID_IClassFactory, factory.put()); Failed(hr)) {
    if (why) *why = "DllGetClassObject answered " + HResultText(hr);
    return hr;
  }
  return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries() {
  std::lock_guard lock(loadedMutex);
  auto& libraries = LoadedLibraries();
  for (auto it = libraries.begin(); it != libraries.end();) {
    // Called with loadedMutex held, so a server's DllCanUnloadNow must not call back into
    // CoCreateInstance or LibraryLoaded.
    if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
      dlclose(it->second.handle);
      it = libraries.erase(it);
    } else {
      ++it;
    }
  }
}

bool LibraryLoaded(const fs::path& library) {
  std::error_code ec;
  // Resolved because the table holds resolved paths; a path that does not resolve gives false.
  const fs::path real = fs::canonical(library, ec);
  std::lock_guard lock(loadedMutex);
  return !ec && LoadedLibraries().count(real) != 0;
}

// Finds the module that contains the address, so code passing one of its own functions learns its
// own file. Empty when no module holds the address; the loader's name as it stands when it cannot
// be resolved.
fs::path ModulePath(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  fs::path real = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path(info.dli_fname) : real;
}

} // namespace corvane::com
