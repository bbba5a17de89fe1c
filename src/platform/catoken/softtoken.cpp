#include "platform/catoken/softtoken.h"

namespace corvane::catoken {

// Placeholder: the store lists no token yet.
namespace {
class EmptyBackend : public TokenBackend {
public:
  std::vector<std::shared_ptr<Token>> tokens() override { return {}; }
};
} // namespace

std::unique_ptr<TokenBackend> OpenSoftwareBackend(const SoftwareOptions&)
{
  return std::make_unique<EmptyBackend>();
}

void WriteSoftToken(const std::filesystem::path&, const SoftTokenSpec&)
{
  throw TokenError("software tokens are not written yet");
}

int StoredTriesLeft(const std::filesystem::path&) { return -1; }

} // namespace corvane::catoken
