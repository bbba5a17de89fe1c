// The server library's entry points: the class factory of TSeltane (one object per creation,
// apartment threading), the unload answer from the module's object and lock counts, and the
// registration of the class, its ProgID and library identifier in the registry folder. The
// library keeps its own log for as long as it is loaded.
#include "core/log4me.h"
#include "lumerin/seltane.h"
#include "lumerin/tseltane.h"
#include "platform/com/registry.h"

#include <new>

using namespace corvane;
using namespace corvane::com;
using corvane::lumerin::CLSID_Seltane;

namespace {

// The library's own log, from load to unload; its state goes with the library.
struct ModuleLog {
  ModuleLog() { log4me::Start(); }
  ~ModuleLog() { log4me::Unload(); }
  ModuleLog(const ModuleLog&) = delete;
  ModuleLog& operator=(const ModuleLog&) = delete;
} moduleLog;

class SeltaneFactory final : public IClassFactory {
public:
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.addRef(); }
  ULONG Release() override {
    const ULONG left = refs_.release();
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* made = new (std::nothrow) lumerin::TSeltane;
    if (!made) return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }
  HRESULT LockServer(bool lock) override {
    if (lock) LockModule();
    else UnlockModule();
    return S_OK;
  }

private:
  RefCount refs_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const Guid& clsid, const Guid& iid,
                                                                            void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_Seltane) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) SeltaneFactory;
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return CanUnloadNow(); }

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  try {
    const auto library = ModulePath(reinterpret_cast<const void*>(&DllCanUnloadNow));
    RegisterClass({CLSID_Seltane, library, "Apartment", lumerin::kSeltaneProgId, lumerin::LIBID_Lumerin,
                   lumerin::kLumerinVersion});
    LogInfo("Lumerin: registered " + library.string() + " in " + RegistryFolder().string());
    return S_OK;
  } catch (const Error& e) {
    LogInfo(std::string("Lumerin: registration failed: ") + e.what());
    return e.hr();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  try {
    UnregisterClass(CLSID_Seltane, lumerin::kSeltaneProgId);
    return S_OK;
  } catch (const Error& e) {
    LogInfo(std::string("Lumerin: unregistration failed: ") + e.what());
    return e.hr();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}
