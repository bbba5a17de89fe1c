#pragma once
// The file registry of in-process servers, and object creation through it.
//
// The registry folder is $CORVANE_COM_REGISTRY, else $XDG_DATA_HOME/corvane/com, else
// ~/.local/share/corvane/com. A class is "CLSID/{...}.json" there: {"InprocServer32": the
// library's absolute path, "ThreadingModel", "ProgID", "TypeLib", "Version"}; a ProgID is
// "ProgID/<name>.json": {"CLSID": "{...}"}. The files decide which code the program loads, so
// they count only when the registry folder, its subfolder, the file, the library and the
// library's folder belong to the user or to root and nobody else may write them; anything
// else reads as not registered.

#include "platform/com/com.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::com {

struct ClassRegistration {
  Guid clsid;
  std::filesystem::path library; // absolute
  std::string threadingModel = "Apartment";
  std::string progId; // letters, digits, "." and "_"; empty: none
  std::optional<Guid> typeLib;
  std::string version;
};

std::filesystem::path RegistryFolder();

// Writes the class's file and its ProgID's (each whole under a temporary name, then renamed);
// the folders are made when missing. Error(SELFREG_E_CLASS) when the registry folder is not
// trusted, the ProgID is not a plain name or a file cannot be written.
void RegisterClass(const ClassRegistration& registration);
// Removes the class's file and its ProgID's when that names this class. Missing files are no
// failure; Error(SELFREG_E_CLASS) when one cannot be removed.
void UnregisterClass(const Guid& clsid, const std::string& progId);

// The class's registration; REGDB_E_CLASSNOTREG when there is none or it is not trusted (the
// reason goes to `why` when given).
HRESULT LookUpClass(const Guid& clsid, ClassRegistration* registration, std::string* why = nullptr);
// CO_E_CLASSSTRING for a ProgID that is no plain name or is not registered (trusted).
HRESULT CLSIDFromProgID(const std::string& progId, Guid* clsid);

// Creates an object of a registered class: the class's library is loaded once (RTLD_NOW,
// RTLD_LOCAL) and kept until CoFreeUnusedLibraries finds it unused. REGDB_E_CLASSNOTREG for
// an unknown or untrusted class, CO_E_DLLNOTFOUND for a library that does not load,
// CO_E_ERRORINDLL for one without DllGetClassObject; else what the factory answers.
HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** object,
                         std::string* why = nullptr);
// Unloads every library this module loaded whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// True while this module holds the library loaded.
bool LibraryLoaded(const std::filesystem::path& library);

// The absolute path of the module (program or library) holding `address` (dladdr).
std::filesystem::path ModulePath(const void* address);

} // namespace corvane::com
