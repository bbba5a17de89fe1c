// The test server library: one class, multi-instance, counted in the module's counts.
#include "tally.h"

#include "platform/com/registry.h"

#include <new>
#include <stdexcept>

using namespace corvane::com;
using namespace tally;

namespace {

class Tally final : public ITally, public IErrorText {
public:
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    // IUnknown is answered through the ITally base whichever interface the caller asks on, so two
    // IUnknown pointers to one object compare equal.
    if (iid == IID_IUnknown || iid == IID_ITally) *object = static_cast<ITally*>(this);
    else if (iid == IID_IErrorText) *object = static_cast<IErrorText*>(this);
    else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // The reference belongs to the caller, who has to release it.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.addRef(); }
  ULONG Release() override {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const ULONG left = refs_.release();
    if (left == 0) delete this;
    return left;
  }
  HRESULT Add(int by, int* total) override {
    // Guarded turns an exception into a result code and leaves its text in error_, so no exception
    // crosses the library boundary.
    return Guarded(error_, [&] {
      // The check is inside the guard so that its text is kept too, and it comes before total_
      // changes.
      if (!total) throw Error(E_POINTER, "no result");
      *total = total_ += by;
    });
  }
  HRESULT Fail(int failure) override {
    return Guarded(error_, [&] {
      // A number that matches no case throws nothing and so succeeds, like None.
      switch (static_cast<Failure>(failure)) {
      case Failure::None: return;
      case Failure::ComError: throw Error(E_INVALIDARG, "bad argument");
      case Failure::BadAlloc: throw std::bad_alloc();
      case Failure::Runtime: throw std::runtime_error("读取失败");
      // An int carries no message, so this reaches the handling for exceptions of unknown type.
      case Failure::Unknown: throw 7;
      }
    });
  }
  HRESULT GetErrorText(std::string* text) override {
    if (!text) return E_POINTER;
    *text = error_;
    return S_OK;
  }

private:
  RefCount refs_;
  int total_ = 0;
  // The text is kept per object, so a failure in one object doesn't show in another.
  std::string error_;
};

class Factory final : public IClassFactory {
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
    Tally* made = new (std::nothrow) Tally;
    if (!made) return E_OUTOFMEMORY;
    // A new object starts with one reference. QueryInterface makes it two and the Release below
    // brings it back to one, the caller's. If the interface is refused, that Release takes the
    // count from one to zero and deletes the object.
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }
  HRESULT LockServer(bool lock) override {
    // Locks have to be paired by the caller, though not on the same factory.
    if (lock) LockModule();
    else UnlockModule();
    return S_OK;
  }

private:
  RefCount refs_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const Guid& clsid, const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_Tally) return CLASS_E_CLASSNOTAVAILABLE;
  // Each request gets a factory of its own, handed over with the same reference steps as in
  // CreateInstance.
  Factory* factory = new (std::nothrow) Factory;
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return CanUnloadNow(); }

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  try {
    // The address of a function in this library identifies the library's own file, where the main
    // program's path would be wrong.
    RegisterClass({CLSID_Tally, ModulePath(reinterpret_cast<const void*>(&DllCanUnloadNow)), "Apartment",
                   kProgId, LIBID_Tally, "1.0"});
    return S_OK;
  } catch (const Error& e) {
    return e.hr();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  try {
    // Nothing may be thrown out of a C entry point, so errors end as codes here as well.
    UnregisterClass(CLSID_Tally, kProgId);
    return S_OK;
  } catch (const Error& e) {
    return e.hr();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}
