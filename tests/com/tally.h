#pragma once
// The test server's interface: a counter whose members fail on request, to drive the loader,
// the counts and the error convention through a real library.

#include "platform/com/com.h"

namespace tally {

using namespace corvane::com;

// {5E0A6C1D-2B7F-4E39-8A41-0C9D3E6F7B21}
inline constexpr Guid CLSID_Tally{0x5E0A6C1D, 0x2B7F, 0x4E39, {0x8A, 0x41, 0x0C, 0x9D, 0x3E, 0x6F, 0x7B, 0x21}};
// {A3F19B52-6D0E-4C87-B2F4-91E07D5C3A68}
inline constexpr Guid IID_ITally{0xA3F19B52, 0x6D0E, 0x4C87, {0xB2, 0xF4, 0x91, 0xE0, 0x7D, 0x5C, 0x3A, 0x68}};
// {0B7E4D29-C1A3-4F56-9D82-3E6A0F1B7C45}
inline constexpr Guid LIBID_Tally{0x0B7E4D29, 0xC1A3, 0x4F56, {0x9D, 0x82, 0x3E, 0x6A, 0x0F, 0x1B, 0x7C, 0x45}};
inline constexpr const char* kProgId = "TallyTest.Tally";

enum class Failure { None = 0, ComError = 1, BadAlloc = 2, Runtime = 3, Unknown = 4 };

class ITally : public IUnknown {
public:
  // Adds `by` to this object's total and returns the new total in *total.
  virtual HRESULT Add(int by, int* total) = 0;
  // Fails as asked (ComError: E_INVALIDARG with "bad argument"), or succeeds.
  virtual HRESULT Fail(int failure) = 0;

protected:
  ~ITally() = default;
};

} // namespace tally
