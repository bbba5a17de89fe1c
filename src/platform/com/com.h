#pragma once
// The in-process object model the encryption server and its client share: class and interface
// identifiers, result codes, reference-counted interfaces, class factories and the error
// convention. Server and client are built by one toolchain in one tree, so interfaces are C++
// abstract classes whose virtual members sit in slot order, and texts cross as UTF-8
// std::string.
//
// Each module (the program, a server library) links its own copy of this library: its object
// and lock counts and its table of loaded servers are its own. A server's library exports
// "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer" and "DllUnregisterServer" with
// the signatures below, as extern "C".

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::com {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The codes keep their Windows values, so a logged code reads as it always did.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
inline constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }
// "0x80040154": how codes are logged and shown in technical detail.
std::string HResultText(HRESULT hr);

// A class or interface identifier.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0, data3 = 0;
  std::uint8_t data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};
// "{8-4-4-4-12}" in hexadecimal digits of either case, braces required; nothing on failure.
std::optional<Guid> ParseGuid(std::string_view text);
// The same form in upper case.
std::string GuidText(const Guid& guid);

// A failure a member reports as its code and text (the error convention: the object keeps the
// text, the client's wrapper raises it again).
class Error : public std::runtime_error {
public:
  Error(HRESULT hr, const std::string& text) : std::runtime_error(text), hr_(hr) {}
  HRESULT hr() const { return hr_; }

private:
  HRESULT hr_;
};

// {00000000-0000-0000-C000-000000000046}
inline constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr Guid IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00020400-0000-0000-C000-000000000046}
inline constexpr Guid IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {D7C9B1A0-3F52-4C61-9E0B-6A1F2C4E8D73}: the object's text of its last failed call.
inline constexpr Guid IID_IErrorText{0xD7C9B1A0, 0x3F52, 0x4C61, {0x9E, 0x0B, 0x6A, 0x1F, 0x2C, 0x4E, 0x8D, 0x73}};

class IUnknown {
public:
  // E_POINTER when `object` is null; E_NOINTERFACE (and *object null) for an interface the
  // object does not implement; else S_OK with one more reference taken.
  virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  // Frees the object when the last reference goes; returns the references left.
  virtual ULONG Release() = 0;

protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
  // A new object (multi-instance: one per call); CLASS_E_NOAGGREGATION when `outer` is given.
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
  // Keeps the module loaded while locked (counted in the module's lock count).
  virtual HRESULT LockServer(bool lock) = 0;

protected:
  ~IClassFactory() = default;
};

// Late binding: no client binds late, so servers answer E_NOTIMPL to all four.
class IDispatch : public IUnknown {
public:
  virtual HRESULT GetTypeInfoCount(unsigned* count) = 0;
  virtual HRESULT GetTypeInfo(unsigned index, std::uint32_t lcid, void** info) = 0;
  virtual HRESULT GetIDsOfNames(const Guid& iid, const char16_t** names, unsigned count, std::uint32_t lcid,
                                std::int32_t* dispIds) = 0;
  virtual HRESULT Invoke(std::int32_t dispId, const Guid& iid, std::uint32_t lcid, std::uint16_t flags, void* params,
                         void* result, void* exceptionInfo, unsigned* argumentError) = 0;

protected:
  ~IDispatch() = default;
};

// The text an object keeps of its last failed call (empty after one that succeeded).
class IErrorText : public IUnknown {
public:
  virtual HRESULT GetErrorText(std::string* text) = 0;

protected:
  ~IErrorText() = default;
};

// ---- the module's counts (DllCanUnloadNow answers S_OK when both are 0) ----------------------

void ObjectCreated();
void ObjectDestroyed();
void LockModule();
void UnlockModule();
long ObjectCount();
long LockCount();
inline HRESULT CanUnloadNow() { return ObjectCount() == 0 && LockCount() == 0 ? S_OK : S_FALSE; }

// The reference count of an object, counted among the module's objects from construction to
// destruction. An implementation's Release calls release() and deletes itself when it gives 0.
class RefCount {
public:
  RefCount() { ObjectCreated(); }
  ~RefCount() { ObjectDestroyed(); }
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;
  ULONG addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG release() { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
  std::atomic<ULONG> refs_{1};
};

// ---- the error convention -------------------------------------------------------------------

// Runs `body` (which returns void) as one member call: S_OK when it returns; a com::Error
// gives its code, std::bad_alloc E_OUTOFMEMORY, any other exception E_FAIL. `errorText` is
// cleared first and receives the exception's message.
template <class Body>
HRESULT Guarded(std::string& errorText, Body&& body) noexcept;

// One owned reference.
template <class T>
class ComPtr {
public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(const ComPtr& other) : p_(other.p_) { if (p_) p_->AddRef(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept { std::swap(p_, other.p_); return *this; }
  ~ComPtr() { reset(); }
  // Takes over a reference the caller already holds.
  static ComPtr attach(T* p) { ComPtr c; c.p_ = p; return c; }
  void reset() { if (T* p = std::exchange(p_, nullptr)) p->Release(); }
  // Releases what is held and hands out the slot for an out-parameter.
  void** put() { reset(); return reinterpret_cast<void**>(&p_); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

private:
  T* p_ = nullptr;
};

// ---- server entry points --------------------------------------------------------------------

using DllGetClassObjectFn = HRESULT (*)(const Guid& clsid, const Guid& iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

} // namespace corvane::com

#include <new>

template <class Body>
corvane::com::HRESULT corvane::com::Guarded(std::string& errorText, Body&& body) noexcept {
  try {
    errorText.clear();
    body();
    return S_OK;
  } catch (const Error& e) {
    try { errorText = e.what(); } catch (...) {}
    return e.hr();
  } catch (const std::bad_alloc&) {
    errorText = "out of memory";
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    try { errorText = e.what(); } catch (...) {}
    return E_FAIL;
  } catch (...) {
    try { errorText = "unknown exception"; } catch (...) {}
    return E_FAIL;
  }
}
