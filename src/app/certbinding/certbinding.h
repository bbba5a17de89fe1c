#pragma once
// The certificate binding at open: a tender whose HASKEY is a non-zero number is bound to the
// supplier's certificate. Depending on the supplier's certificate-authority kind the check reads
// the certificate through that authority's component, compares it with the project (GYSMC,
// GysKeyid) and captures what the bid encryption needs later (ProjectSession's BjcaContainerName,
// BjcaPin, BjcaCertId, CaCertId, SzcaPin, SzcaKeyName; the main window's certcode).
//
// Headless: the person is reached through the prompt port, the QR-code form through a port,
// Wistoral through the process port, waits through a sleep port, so tests run every flow with
// fakes and a scaled clock. The open hides its wait box before the check and shows it again
// after a pass.
//
// Outcomes: Passed, CloseWindow after every failure (the failure's message shown, or none where
// the component already showed its own), and Refused only where SZCA finds no usable
// certificate ("没有检测到CA，请确认CA是否已经插入到电脑上！！！"): the program stays, idle, and the
// same tender can be chosen again.
//
// Secrets: PINs, the EQB AppSecret and the mobile service's access tokens never reach a log or
// a file that outlives the check; the Wistoral input file, which carries AppSecret, is made 0600
// in the private temporary folder and removed with the output file on every way out.

#include "app/projectopen.h"
#include "core/process.h"
#include "mobilesign/httprequestmanager.h"
#include "platform/catoken/bjcaapp.h"
#include "platform/catoken/hncactrl.h"
#include "platform/catoken/szcaengine.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The texts the binding shows, byte for byte.
namespace BindingText {
inline constexpr const char* kCaptionError = "错误";
inline constexpr const char* kCaptionHint = "提示";
inline constexpr const char* kLoginFailed = "登录证书失败！";
// SXCA.
inline constexpr const char* kSxcaWrongIssuer = "您所使用的数字证书不对或者安装的驱动程序不对！";
// HNCA.
inline constexpr const char* kHncaNoControl = "未检测到华测数字证书(电子钥匙)，请确认是否已正确安装数字证书的驱动！";
inline constexpr const char* kHncaIssuer = "CN=HNCA,O=HeNan Certificate Authority,L=ZhengZhou,S=HeNan,C=CN";
inline constexpr const char* kHncaNoCertificate = "未检测到可用的数字证书，请确认是否已插入Key，并正确安装HNCA的驱动！";
inline constexpr const char* kHncaNoOrganisation = "您所使用的数字证书未取到供应商名称,不可用于本系统！";
inline constexpr const char* kHncaOrganisationMismatch =
    "您所使用的数字证书供应商名称与下载本招标文件的供应商名称不一致,不能打开此文件！";
inline constexpr const char* kHncaUnusable = "您所选择的数字证书不能使用,请检查证书管理工具是否打开或者数字证书是否插好！";
inline constexpr const char* kHncaRaised = "校验证书失败,不能打开文件！";
inline constexpr const char* kHncaTrialText = "Corvane";
// SZCA.
inline constexpr const char* kSzcaNoDriver = "没有安装CA驱动程序!请先安装数字证书的驱动！";
inline constexpr const char* kSzcaRaised = "未检测到深圳CA数字证书(电子钥匙)，请确认是否已插入电子钥匙，并正确安装数字证书的驱动！";
inline constexpr const char* kSzcaCountFailed = "获取数字证书出错,不能打开此文件！";
inline constexpr const char* kSzcaNoKey = "没有检测到数字证书,请插入正确的电子钥匙后再打开程序！";
inline constexpr const char* kSzcaNoUsable = "没有检测到CA，请确认CA是否已经插入到电脑上！！！";
inline constexpr const char* kSzcaSerialMismatch = "您所使用的数字证书与下载本招标文件的供应商绑定的证书不一致,不能打开此文件！";
inline constexpr const char* kSzcaKeyNotFoundHead = "没有找到数字证书ID为：";
inline constexpr const char* kSzcaKeyNotFoundTail = "的电子钥匙,不能打开此文件！";
inline constexpr const char* kSzcaWrongPin = "输入的证书密码不正确，不能打开此文件！";
inline constexpr const char* kIdMismatchHead = "您所使用的数字证书编号为：";
inline constexpr const char* kIdMismatchTail = "与下载本招标文件的证书编号不一致,不能打开此文件！";
// Mobile QR-code login.
inline constexpr const char* kQRConnectFailed = "连接服务器出错，不能进行扫码登录！(GetLoginQRCode)";
inline constexpr const char* kQRLoginPrompt = "请扫描二维码完成登录！";
inline constexpr const char* kQRNoLoginInfo = "扫描登录出错！！未成功获得用户信息！";
inline constexpr int kQRLoginKind = 11; // FYWBZ of the login
// EQB through Wistoral.
inline constexpr const char* kWistoralMissing = "E签宝加密工具不存在！(Wistoral.exe)";
inline constexpr const char* kWistoralNoOutput = "E签宝加密工具获取证书信息失败！(Wistoral.exe)";
inline constexpr const char* kEqbNotObject = "获取的证书信息有误！：";
inline constexpr const char* kEqbBzLog = "获取的证书信息有误！！(EQB)：";
inline constexpr const char* kEqbBz = "获取的证书信息有误！！";
inline constexpr const char* kEqbNrLog = "获取的证书信息有误！！！nr 值为空(EQB)：";
inline constexpr const char* kEqbNr = "获取的证书信息有误！！！";
inline constexpr const char* kEqbCountLog = "获取的证书信息有误！！！个数不为1(EQB)：";
inline constexpr const char* kEqbCount = "获取的证书信息有误！！！！";
inline constexpr const char* kEqbNoNameLog = "获取的证书信息有误！签名证书名称为空(EQB)：";
inline constexpr const char* kEqbNoName = "获取的证书信息的名称有误！";
inline constexpr const char* kEqbNameMismatchHead = "您所使用的数字证书名称为：";
inline constexpr const char* kEqbNameMismatchTail = "与下载本招标文件的供应商名称不一致,不能打开此文件！";
inline constexpr const char* kEqbRaised = "获取证书信息异常！";
} // namespace BindingText

// What the binding needs from the program. Empty members take the defaults named.
struct CertBindingServices {
  // Receives the info lines of the check; empty: log4me's LogInfo.
  std::function<void(std::string_view)> log;
  // One 200 ms step of a wait; empty: the thread sleeps that long. Tests scale it.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Runs `work` on a thread of its own that ends by itself (nobody waits for it); empty: a
  // detached std::thread.
  std::function<void(std::function<void()>)> startThread;

  // The mobile QR-code service of the run (one state, shared with the QR-code form) and the
  // endpoint the open selected; without them a mobile login fails as an unreachable service.
  std::shared_ptr<mobilesign::MobileService> mobileService;
  std::shared_ptr<mobilesign::MobileEndpoint> mobileEndpoint;
  std::string platformCode; // the platform code setting, sent with the login QR request
  // Shows the QR-code form modally: business kind (FYWBZ), QR content, top prompt. Returns when
  // the form has closed; its result is in the mobile service's state.
  std::function<void(int kind, const std::string& content, const std::string& prompt)> showQRCodeForm;

  // The certificate tokens the BJCA, HNCA and SZCA controls work on; empty: the back-end of
  // corvane.ini's [catoken]. Asked afresh for every check.
  std::function<std::shared_ptr<catoken::TokenBackend>()> tokenBackend;
  // The controls themselves, for a test that scripts one; empty: the control over tokenBackend.
  // A null control is one that cannot be created (BJCA, HNCA) or whose interface is refused
  // (SZCA's engine and reader).
  std::function<std::unique_ptr<catoken::XTXAppCOM>()> makeXtxControl;
  std::function<std::unique_ptr<catoken::THncaCtrl>()> makeHncaCtrl;
  std::function<std::unique_ptr<catoken::SzcaUKeyEngine>()> makeSzcaEngine;
  std::function<std::unique_ptr<catoken::SzcaX509Reader>()> makeSzcaReader;
  // The certificate dialog (TBJCA_LogFrom); without one every choice counts as cancelled.
  std::shared_ptr<catoken::CertDialog> certDialog;

  // The EQB tool (ProgramPaths::WistoralFile) and how programs are started (empty: RunProgram).
  std::filesystem::path wistoralFile;
  std::function<RunResult(const std::filesystem::path&, const std::vector<std::string>&, const RunOptions&)>
      runProgram;
};

// The acceptance rule of the BJCA, SXCA, mobile and EQB kinds: the certificate is accepted when
// its holder name is not empty and equals GYSMC exactly, or its id, trimmed, equals GysKeyid
// trimmed, or GysKeyid is empty. (An empty name never matches: empty equal to empty would open
// a bound tender for any certificate.)
bool AcceptCertificate(std::string_view holderName, std::string_view certId, std::string_view gysmc,
                       std::string_view gysKeyid);

// Trims characters up to U+0020 at both ends, as the check trims ids and names.
std::string TrimBlanks(std::string_view text);

// The check of step 23 of the open. Passed without doing anything when the tender asks for no
// binding (BindingRequired) or the supplier's kind has none (codes other than 1, 4, 5, 8, 9, 11).
BindingOutcome BindCertificate(BindingRequest& request, const CertBindingServices& services);

// The binding as the open's seam takes it.
CertificateBinding MakeCertificateBinding(CertBindingServices services);

} // namespace corvane
