// The EQB check (kind 11): Wistoral reads the chosen certificate through the EQB signing kit.
// Corvane writes the input file (the project's application identity), runs Wistoral hidden with
// the input and output file names and reads the certificate's holder name and id from the output.

#include "app/certbinding/certbinding_p.h"
#include "core/certlist.h"
#include "core/files.h"
#include "mobilesign/servicereply.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace corvane::binding {

namespace {

namespace fs = std::filesystem;

// An output larger than this is not what Wistoral writes; it is read as not an object.
constexpr std::uintmax_t kMaxOutputBytes = 16u << 20;

// Removes the exchange's files on every way out: the input carries AppSecret.
class ExchangeFiles {
public:
  ExchangeFiles() = default;
  ExchangeFiles(const ExchangeFiles&) = delete;
  ExchangeFiles& operator=(const ExchangeFiles&) = delete;
  ~ExchangeFiles()
  {
    for (const fs::path& file : {input, output}) {
      std::error_code ec;
      if (!file.empty())
        fs::remove(file, ec);
    }
  }
  fs::path input;
  fs::path output;
};

// Writes `text` into a new file only its owner may read (0600), refusing an existing name.
void WritePrivateFile(const fs::path& file, const std::string& text)
{
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "the Wistoral input cannot be made");
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "the Wistoral input cannot be written");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0)
    throw std::system_error(errno, std::generic_category(), "the Wistoral input cannot be written");
}

// The input text: one line of UTF-8, members in this order.
std::string InputText(const model::XMLPROJECT& project)
{
  nlohmann::ordered_json input;
  input["encryptDatas"] = nlohmann::ordered_json::object();
  input["signDatas"] = nlohmann::ordered_json::object();
  input["Logout"] = "1";
  input["AppId"] = project.AppId();
  std::string secret = project.AppSecret();
  input["AppSecret"] = secret;
  WipeSecret(secret);
  input["InitInfo"] = project.InitInfo();
  std::string text = input.dump();
  std::string& kept = input["AppSecret"].get_ref<std::string&>();
  WipeSecret(kept);
  return text;
}

// The output as JSON; a missing member of `nullptr` kind when unreadable or not JSON.
nlohmann::json ReadOutput(const fs::path& file)
{
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kMaxOutputBytes)
    return nullptr;
  std::string text;
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr)
    return nullptr;
  char buffer[8192];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    text.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed)
    return nullptr;
  return nlohmann::json::parse(text, nullptr, false);
}

std::string MemberAsText(const nlohmann::json& object, const char* name)
{
  if (!object.is_object())
    return {};
  return mobilesign::MemberText(object, name).value_or(std::string());
}

BindingOutcome Exchange(Check& check)
{
  const CertBindingServices& services = check.services;
  BindingRequest& request = check.request;

  // 1.
  std::error_code ec;
  if (services.wistoralFile.empty() || !fs::is_regular_file(services.wistoralFile, ec)) {
    check.box(BindingText::kWistoralMissing);
    return BindingOutcome::CloseWindow;
  }

  // 2.
  ExchangeFiles files;
  files.input = NewTempFileName(".json");
  if (files.input.empty())
    throw std::runtime_error("no temporary name for the Wistoral input");
  {
    std::string text = InputText(request.project);
    try {
      WritePrivateFile(files.input, text);
    } catch (...) {
      WipeSecret(text);
      throw;
    }
    WipeSecret(text);
  }
  files.output = NewTempFileName(".json");
  if (files.output.empty())
    throw std::runtime_error("no temporary name for the Wistoral output");
  check.log("eqb_injsonfile：" + files.input.string());
  RunOptions options;
  options.showMode = kShowHidden;
  options.pumpEvents = [&check] { check.pump(); };
  const RunResult run = services.runProgram(services.wistoralFile, {files.input.string(), files.output.string()}, options);
  if (!run.started)
    check.log("eqb: Wistoral could not be started: " + run.error);
  check.log("eqb_outjsonfile：" + files.output.string());

  // 3.
  if (!fs::is_regular_file(files.output, ec)) {
    check.box(BindingText::kWistoralNoOutput);
    return BindingOutcome::CloseWindow;
  }

  // 4. The box names the output file without its folder, which is private.
  const nlohmann::json output = ReadOutput(files.output);
  if (!output.is_object()) {
    check.log(BindingText::kEqbNotObject + files.output.string());
    check.box(BindingText::kEqbNotObject + files.output.filename().string());
    return BindingOutcome::CloseWindow;
  }

  // 5.
  if (const auto bz = output.find("bz"); bz != output.end()) {
    const std::optional<std::string> text = mobilesign::JsonText(*bz);
    if (!text || TrimBlanks(*text) != "1") {
      check.log(BindingText::kEqbBzLog + files.output.string());
      check.box(BindingText::kEqbBz);
      return BindingOutcome::CloseWindow;
    }
  }

  // 6. A missing nr counts as one that is not an array; a missing caInfo as empty names.
  const auto nr = output.find("nr");
  if (nr == output.end() || !nr->is_array()) {
    check.log(BindingText::kEqbNrLog);
    check.box(BindingText::kEqbNr);
    return BindingOutcome::CloseWindow;
  }
  if (nr->size() != 1) {
    check.log(BindingText::kEqbCountLog);
    check.box(BindingText::kEqbCount);
    return BindingOutcome::CloseWindow;
  }
  const nlohmann::json& element = nr->front();
  nlohmann::json caInfo = nlohmann::json::object();
  if (element.is_object()) {
    if (const auto found = element.find("caInfo"); found != element.end() && found->is_object())
      caInfo = *found;
  }
  const std::string qmname = TrimBlanks(MemberAsText(caInfo, "qmname"));
  const std::string qmsn = TrimBlanks(MemberAsText(caInfo, "qmsn"));
  if (qmname.empty()) {
    check.log(BindingText::kEqbNoNameLog);
    check.box(BindingText::kEqbNoName);
    return BindingOutcome::CloseWindow;
  }

  // 7.
  if (!AcceptCertificate(qmname, qmsn, request.project.GYSMC(), request.project.GysKeyid())) {
    check.plain(BindingText::kEqbNameMismatchHead + qmname + BindingText::kEqbNameMismatchTail);
    return BindingOutcome::CloseWindow;
  }
  return BindingOutcome::Passed;
}

} // namespace

BindingOutcome BindEqb(Check& check)
{
  try {
    return Exchange(check);
  } catch (const std::exception& e) {
    check.log(std::string("eqb: ") + e.what());
  } catch (...) {
    check.log("eqb: an unexpected error");
  }
  check.box(BindingText::kEqbRaised);
  return BindingOutcome::CloseWindow;
}

} // namespace corvane::binding
