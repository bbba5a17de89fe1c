#include "platform/catoken/catoken.h"

#include "core/log4me.h"
#include "core/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace corvane::catoken {

namespace {
std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class FilteredBackend : public TokenBackend {
public:
  FilteredBackend(std::unique_ptr<TokenBackend> inner, std::string serial)
      : inner_(std::move(inner)), serial_(std::move(serial))
  {
  }
  std::vector<std::shared_ptr<Token>> tokens() override
  {
    std::vector<std::shared_ptr<Token>> all = inner_->tokens();
    if (serial_.empty())
      return all;
    std::vector<std::shared_ptr<Token>> kept;
    for (auto& token : all)
      if (token && token->serial() == serial_)
        kept.push_back(std::move(token));
    return kept;
  }

private:
  std::unique_ptr<TokenBackend> inner_;
  std::string serial_;
};
} // namespace

std::optional<Bytes> Token::sign(const std::string& container, CertUsage usage, const Bytes& data)
{
  return signStream(container, usage, ReadFromBytes(data));
}

DataReader ReadFromBytes(const Bytes& data)
{
  auto at = std::make_shared<std::size_t>(0);
  return [&data, at](std::uint8_t* buffer, std::size_t size) -> std::optional<std::size_t> {
    const std::size_t n = std::min(size, data.size() - *at);
    if (n > 0)
      std::memcpy(buffer, data.data() + *at, n);
    *at += n;
    return n;
  };
}

DataReader ReadFromFile(const fs::path& file)
{
  auto in = std::make_shared<std::ifstream>();
  auto opened = std::make_shared<bool>(false);
  return [file, in, opened](std::uint8_t* buffer, std::size_t size) -> std::optional<std::size_t> {
    if (!*opened) {
      *opened = true;
      std::error_code ec;
      if (!fs::is_regular_file(file, ec))
        return std::nullopt;
      in->open(file, std::ios::binary);
    }
    if (!in->is_open() || in->bad())
      return std::nullopt;
    if (in->eof())
      return 0;
    in->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    if (in->bad())
      return std::nullopt;
    return static_cast<std::size_t>(in->gcount());
  };
}

fs::path DefaultStore()
{
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (data && *data) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  return base / "corvane" / "catoken";
}

CatokenSettings ReadCatokenSettings()
{
  CatokenSettings settings;
  const std::string backend = Lower(SettingText("catoken", "backend", "software"));
  if (backend == "software" || backend.empty())
    settings.backend = BackendKind::Software;
  else if (backend == "pkcs11")
    settings.backend = BackendKind::Pkcs11;
  else
    settings.backend = BackendKind::Unknown;
  const std::string store = SettingText("catoken", "store", "");
  settings.store = store.empty() ? DefaultStore() : fs::path(store);
  settings.pkcs11Module = SettingText("catoken", "pkcs11_module", "");
  settings.token = SettingText("catoken", "token", "");
  return settings;
}

std::unique_ptr<TokenBackend> FilterTokens(std::unique_ptr<TokenBackend> inner, std::string serial)
{
  if (!inner)
    return nullptr;
  return std::make_unique<FilteredBackend>(std::move(inner), std::move(serial));
}

std::unique_ptr<TokenBackend> OpenBackend(const CatokenSettings& settings)
{
  std::unique_ptr<TokenBackend> backend;
  switch (settings.backend) {
  case BackendKind::Software:
    backend = OpenSoftwareBackend(SoftwareOptions{settings.store});
    break;
  case BackendKind::Pkcs11:
    backend = OpenPkcs11Backend(Pkcs11Options{settings.pkcs11Module});
    if (!backend)
      LogInfo("catoken: the PKCS#11 back-end is not available");
    break;
  case BackendKind::Unknown:
    LogInfo("catoken: [catoken] backend names no known back-end");
    break;
  }
  return FilterTokens(std::move(backend), settings.token);
}

std::unique_ptr<TokenBackend> OpenConfiguredBackend() { return OpenBackend(ReadCatokenSettings()); }

} // namespace corvane::catoken
