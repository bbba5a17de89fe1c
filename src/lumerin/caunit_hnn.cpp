/*
 * Reaches a supplier's key through one control object, made in the constructor and made again by
 * whichever operation finds it missing. Reading the identifier, exporting a certificate and
 * reading the signing subject first select a certificate, then query it, and the serials and
 * subjects they store let later calls notice a different key. Signing names its certificate by
 * signer instead, and enveloping and opening run between the control's init and final calls.
 */
#include "lumerin/caunit_hnn.h"

#include "core/certlist.h"
#include "core/files.h"
#include "core/log4me.h"
#include "platform/catoken/bjcaapp.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>

namespace fs = std::filesystem;

namespace corvane::lumerin {

namespace {

const char* const kIssuer = "CN=HNCA,O=HeNan Certificate Authority,L=ZhengZhou,S=HeNan,C=CN";
const char* const kCaptionError = "错误";

std::string Trim(const std::string& text)
{
  // Blank text has no first character to keep and gives ""; for " ab " first is 1 and last is 2,
  // so two characters are kept.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string Upper(std::string text)
{
  // The unsigned char parameter matters: toupper is undefined for negative values, which bytes of
  // UTF-8 text can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

} // namespace

THNNCAApp::THNNCAApp(Prompts& prompts, catoken::CertDialog& dialog,
                     std::function<std::unique_ptr<catoken::THncaCtrl>()> makeControl)
    : prompts_(prompts), dialog_(dialog), makeControl_(std::move(makeControl))
{
  FCaID.clear();
  // FIsOk records this first attempt only; a control made again later does not change it.
  FIsOk = this->makeControl();
  if (!FIsOk)
    prompts_.message("调用CA出错，请确认是否安装了CA驱动", "提示", PromptIcon::None);
}

THNNCAApp::~THNNCAApp()
{
  FHncaCtrl.reset();
  WipeSecret(FCaPassword);
}

bool THNNCAApp::makeControl()
{
  try {
    FHncaCtrl = makeControl_ ? makeControl_() : catoken::CreateHncaCtrl();
    if (!FHncaCtrl)
      return false;
    FHncaCtrl->SetPinDialog(&dialog_);
    FVersion = FHncaCtrl->GetHCTVersion();
    return true;
  } catch (const std::exception& e) {
    LogInfo(std::string("HNCA: the control cannot be made: ") + e.what());
    // The version call can raise after the control is stored. Dropping it keeps the pointer null,
    // which is what makes the next operation try again.
    FHncaCtrl.reset();
    return false;
  }
}

bool THNNCAApp::selectCert(const char* type)
{
  if (!FHncaCtrl && !makeControl())
    return false;
  FHncaCtrl->SetCertChooseType(1);
  if (FHncaCtrl->SetCertEx(type, "", "", "", kIssuer, "", "SM2") != 0) {
    prompts_.message(FHncaCtrl->GetErrorMessage(), kCaptionError, PromptIcon::Error);
    return false;
  }
  return true;
}

std::string THNNCAApp::UsbKeyCaid()
{
  FCaOrgName.clear();
  if (!selectCert("EC"))
    return {};
  // GetCertInfo's number picks the field: 2 is the serial, 0 the subject, 1 the issuer.
  FCaID = FHncaCtrl->GetCertInfo(2, "");
  FCaidDN = FHncaCtrl->GetCertInfo(0, "");
  if (Trim(FCaID).empty())
    FCaID = catoken::GetDNValue(FCaidDN, "CN=");
  std::string result = FCaID;
  FCaOrgName = catoken::GetDNValue(Trim(FCaidDN), "O=");
  const std::string issuerCn = Upper(catoken::GetDNValue(FHncaCtrl->GetCertInfo(1, ""), "CN="));
  // XACA is tested first, so a CN holding both XACA and HNCA is refused; an empty CN is refused
  // too, as it holds neither accepted name.
  if (issuerCn.find("XACA") != std::string::npos ||
      (issuerCn.find("HNCA") == std::string::npos && issuerCn.find("HCCA") == std::string::npos)) {
    result.clear();
    FCaID.clear();
    FCaOrgName.clear();
    prompts_.message("选择证书有误：" + issuerCn, kCaptionError, PromptIcon::Error);
  }
  return result;
}

std::string THNNCAApp::UsbExpCert(TCertUseType use) { return getPublicCert(use); }

std::string THNNCAApp::getPublicCert(TCertUseType use)
{
  if (!selectCert(use == TCertUseType::utSign ? "SC" : "EC"))
    return {};
  FCertDN = Trim(FHncaCtrl->GetCertInfo(0, ""));
  if (FCertDN.empty()) {
    prompts_.message("获取证书主题失败，失败信息：" + FHncaCtrl->GetErrorMessage(), kCaptionError,
                     PromptIcon::Error);
    return {};
  }
  FGYSMC_ca = catoken::GetDNValue(FCertDN, "O=");
  FCertJZRQ = FHncaCtrl->GetCertInfo(6, "");
  // The reference sends the serial to the field of the requested use; hnn_sm2SignGetDN later
  // compares against FSignSN.
  std::string& serial = use == TCertUseType::utSign ? FSignSN : FEncSN;
  serial = FHncaCtrl->GetCertInfo(2, "");
  // The subject stands in for a missing serial, and only once UsbKeyCaid has read one to compare
  // with.
  if (serial.empty() && !FCaidDN.empty() && Trim(FCaidDN) != FCertDN) {
    prompts_.message("选择证书出错(1)", kCaptionError, PromptIcon::Error);
    return {};
  }
  std::string cert = FHncaCtrl->GetCertInfo(8, "");
  (use == TCertUseType::utSign ? FCert_QM : FCert_JM) = cert;
  return cert;
}

std::string THNNCAApp::hnn_sm2SignGetDN()
{
  if (!selectCert("SC"))
    return {};
  std::string result = FHncaCtrl->GetCertInfo(0, "");
  // With neither a serial nor a subject read before, there is nothing to compare and the selected
  // certificate is accepted. A stored serial takes precedence over the subject.
  bool same = true;
  if (!FSignSN.empty())
    same = Trim(FSignSN) == Trim(FHncaCtrl->GetCertInfo(2, ""));
  else if (!FCaidDN.empty())
    same = Trim(FCaidDN) == Trim(result);
  if (!same) {
    prompts_.message("选择证书出错(1)", kCaptionError, PromptIcon::Error);
    return {};
  }
  return result;
}

bool THNNCAApp::hnn_sm2SignData_A(const std::string& data, const std::string& signer, std::string& signature)
{
  // Cleared first, so no false return leaves an earlier signature in the caller's string.
  signature.clear();
  if (data.empty() || signer.empty())
    return false;
  try {
    if (!FHncaCtrl && !makeControl())
      return false;
    signature = FHncaCtrl->SM2Sign(signer, data);
  } catch (const std::exception& e) {
    LogInfo(std::string("HNCA: signing failed: ") + e.what());
    signature.clear();
  }
  return !signature.empty();
}

bool THNNCAApp::sm2SignUseFileMD5(const fs::path& source, const fs::path& output, const std::string& signer)
{
  try {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
      return false;
    // symlink_status looks at the link itself, so even a dangling link is found and removed
    // instead of being written through. Removal comes before signing, so a failed signature leaves
    // no old output behind.
    if (fs::exists(fs::symlink_status(output, ec)) && !fs::remove(output, ec))
      return false;
    std::string signature;
    // What is signed is the digest's text, not its raw bytes, so letter case changes the
    // signature: "d41d" must go in as "D41D".
    if (!hnn_sm2SignData_A(Upper(FileMD5(source)), signer, signature))
      return false;
    // Base64 is ASCII: the same bytes in the ANSI code page.
    {
      std::ofstream out(output, std::ios::binary | std::ios::trunc);
      out << signature << "\r\n";
      // Closing before the test flushes the buffer, so a write that fails only then still shows in
      // the stream's state.
      out.close();
      if (out)
        return true;
    }
    // Reached only when writing failed; the partial file is deleted so it cannot pass for a
    // signature.
    fs::remove(output, ec);
    return false;
  } catch (const std::exception& e) {
    LogInfo(std::string("HNCA: the file's digest cannot be signed: ") + e.what());
    return false;
  }
}

std::string THNNCAApp::hnn_sm2EncryptEnvelop(const std::string& data, const std::string& cert)
{
  if (data.empty() || cert.empty())
    return {};
  try {
    if ((!FHncaCtrl && !makeControl()) || FHncaCtrl->SM2EncryptInit() != 0)
      return {};
    std::string envelope = FHncaCtrl->SM2EncryptEnvelop(data, cert);
    FHncaCtrl->SM2EncryptFinal();
    return envelope;
  } catch (const std::exception& e) {
    LogInfo(std::string("HNCA: enveloping failed: ") + e.what());
    return {};
  }
}

std::string THNNCAApp::hnn_sm2DecryptEnvelop2(const std::string& envelope)
{
  if (envelope.empty())
    return {};
  try {
    if ((!FHncaCtrl && !makeControl()) || FHncaCtrl->SM2DecryptInit() != 0)
      return {};
    std::string plain = FHncaCtrl->SM2DecryptEnvelop(envelope);
    FHncaCtrl->SM2DecryptFinal();
    return plain;
  } catch (const std::exception& e) {
    LogInfo(std::string("HNCA: opening the envelope failed: ") + e.what());
    return {};
  }
}

} // namespace corvane::lumerin
