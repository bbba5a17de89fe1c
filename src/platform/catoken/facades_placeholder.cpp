// Placeholder bodies of the controls until they are built over the tokens.
#include "platform/catoken/bjcasof.h"
#include "platform/catoken/hncactrl.h"
#include "platform/catoken/szcaengine.h"

namespace corvane::catoken {

// The argument is ignored and both overloads answer null, so a caller has to test the pointer
// before using it.
std::unique_ptr<XTXAppCOM> CreateXTXAppCOM(std::shared_ptr<TokenBackend>) { return nullptr; }
std::unique_ptr<XTXAppCOM> CreateXTXAppCOM() { return nullptr; }
// Throws whatever the argument, so callers meet a TokenError where the other factories here give a
// null pointer.
std::unique_ptr<THncaCtrl> CreateHncaCtrl(std::shared_ptr<TokenBackend>)
{
  throw TokenError("the HNCA control is not built yet");
}
std::unique_ptr<THncaCtrl> CreateHncaCtrl() { return CreateHncaCtrl(nullptr); }
std::unique_ptr<SzcaUKeyEngine> CreateSzcaUKeyEngine(std::shared_ptr<TokenBackend>) { return nullptr; }
std::unique_ptr<SzcaUKeyEngine> CreateSzcaUKeyEngine() { return nullptr; }
std::unique_ptr<SzcaX509Reader> CreateSzcaX509Reader() { return nullptr; }

} // namespace corvane::catoken
