// The certificate authorities' controls over the certificate tokens.
#include "platform/catoken/bjcasof.h"
#include "platform/catoken/certdialog.h"
#include "platform/catoken/certinfo.h"
#include "platform/catoken/envelope.h"
#include "platform/catoken/hncactrl.h"
#include "platform/catoken/ossl_p.h"
#include "platform/catoken/szcaengine.h"

#include "core/certlist.h"
#include "core/log4me.h"

#include <openssl/asn1.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <utility>

namespace corvane::catoken {

namespace {

// The cast to unsigned char is needed because toupper is undefined for most negative values, which
// the bytes of UTF-8 text give where char is signed.
std::string Upper(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Text that is empty or all blanks gives an empty string.
std::string Trim(std::string_view text)
{
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Both directions copy byte for byte, zero bytes included, so binary content survives the trip
// through std::string.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Has no PEM branch, unlike CertificateFromText, and checks the decoded bytes with IsCertificate
// before fields are read from them.
std::optional<Bytes> CertFromBase64(const std::string& base64)
{
  std::optional<Bytes> der = FromBase64(base64);
  if (!der || !IsCertificate(*der))
    return std::nullopt;
  return der;
}

// The tokens present, with the objects handed out before kept for the tokens still present,
// so that a login lasts as long as the control.
class HeldTokens {
public:
  explicit HeldTokens(std::shared_ptr<TokenBackend> backend) : backend_(std::move(backend)) {}

  // Asks the back-end anew each time and puts the object already held in place of a new one with
  // the same serial number. With A held from before and A and B now plugged in, the result is the
  // old A and the new B. When the listing throws, held_ is unchanged.
  std::vector<std::shared_ptr<Token>> present()
  {
    std::vector<std::shared_ptr<Token>> now = backend_->tokens();
    std::map<std::string, std::shared_ptr<Token>> kept;
    for (auto& token : now) {
      const std::string serial = token->serial();
      auto it = held_.find(serial);
      if (it != held_.end())
        token = it->second;
      kept[serial] = token;
    }
    // Replaces the map instead of adding to it, so a token that was pulled out is forgotten, and
    // its login is not carried over when it comes back.
    held_ = std::move(kept);
    return now;
  }

private:
  std::shared_ptr<TokenBackend> backend_;
  std::map<std::string, std::shared_ptr<Token>> held_;
};

// "KEY=value" attributes of a distinguished-name text, keys upper-cased ("ST" as "S",
// "EMAILADDRESS" as "E"), values trimmed.
std::vector<std::pair<std::string, std::string>> DnAttributes(std::string_view dn)
{
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t start = 0;
  // Runs with start equal to dn.size() too, for a text ending in a comma; after the last part
  // start is one more and the loop ends. "st=HN, cn = Li" gives {"S","HN"} and {"CN","Li"}, empty
  // text gives nothing.
  while (start <= dn.size()) {
    std::size_t end = dn.find(',', start);
    if (end == std::string_view::npos)
      end = dn.size();
    const std::string_view part = dn.substr(start, end - start);
    const std::size_t eq = part.find('=');
    if (eq != std::string_view::npos) {
      std::string key = Upper(Trim(part.substr(0, eq)));
      if (key == "ST")
        key = "S";
      if (key == "EMAILADDRESS")
        key = "E";
      attributes.emplace_back(key, Trim(part.substr(eq + 1)));
    } else if (!Trim(part).empty()) {
      attributes.emplace_back(std::string(), Trim(part)); // matches nothing
    }
    start = end + 1;
  }
  return attributes;
}

// Every attribute of `wanted` occurs in `actual`.
bool DnContains(std::string_view actual, std::string_view wanted)
{
  // Order and extra attributes do not matter: "O=X,CN=Li" is contained in "CN=Li,O=X,C=CN". Keys
  // compare without case, values exactly, and an empty wanted text is contained in everything.
  const auto have = DnAttributes(actual);
  for (const auto& attribute : DnAttributes(wanted)) {
    // A wanted part without "=" has an empty key and fails the whole comparison, instead of being
    // dropped and letting more certificates through.
    if (attribute.first.empty() ||
        std::find(have.begin(), have.end(), attribute) == have.end())
      return false;
  }
  return true;
}

// A private-key operation that finds the key logged out asks for the PIN once through the
// dialog with that one entry ("name||id&&&"), as the key's own middleware does; true when
// the token is logged in afterwards. Cancel, no dialog and a refused PIN give false and a
// log line (never the PIN).
bool LoginThroughDialog(Token& token, CertDialog* dialog, const std::string& entry, const std::string& who)
{
  // Leaves the dialog closed while the login lasts, so the PIN is asked per login and not per
  // operation.
  if (token.loggedIn())
    return true;
  if (!dialog) {
    LogInfo(who + ": key " + token.serial() + " is logged out and no PIN can be asked");
    return false;
  }
  CertDialogAnswer answer = dialog->choose(entry + "&&&");
  // The answer names the entry it belongs to; a PIN given for another entry must not be tried on
  // this key, as a wrong PIN can use up one of its tries.
  if (!answer.accepted() || answer.userCertID != entry) {
    LogInfo(who + ": no PIN given for key " + token.serial());
    return false;
  }
  const LoginStatus status = token.login(answer.certPW);
  if (status != LoginStatus::Ok) {
    LogInfo(who + ": the PIN for key " + token.serial() + " was refused");
    return false;
  }
  return true;
}

// ---- BJCA ------------------------------------------------------------------------------

const char* const kBjcaIdOids[] = {"1.2.86.11.7.1.8", "2.16.840.1.113732.2",
                                   "1.2.156.112562.2.1.1.1"};

// One container of one token with its signing and encryption certificates, either of which may be
// empty. It shares ownership of the token, so it stays usable after the listing it came from is
// gone.
struct BjcaContainer {
  std::shared_ptr<Token> token;
  std::string container; // within the token
  // The CertID that callers hand back; find compares it whole.
  std::string name;      // "<serial>/<identifier>"
  std::string displayName;
  Bytes signDer, encDer;
};

// Keeps no list of containers between calls: each CertID is looked up afresh through find, which
// reads the tokens again. What lasts is the Token objects in tokens_, and with them the login from
// SOF_Login that SOF_SignFile and SOF_DecryptData require.
class TokenXtxApp : public XTXAppCOM {
public:
  explicit TokenXtxApp(std::shared_ptr<TokenBackend> backend) : tokens_(std::move(backend)) {}

  // Two containers of Li on token K1 give "Li||K1/01&&&Li||K1/02&&&"; the part after "||" is the
  // CertID for the other calls.
  std::string SOF_GetUserList() override
  {
    lastError_.clear();
    std::string list;
    for (const BjcaContainer& c : containers())
      list += c.displayName + "||" + c.name + "&&&";
    return list;
  }

  // The login belongs to the token, and later checks ask the token, so one login serves all
  // containers on it.
  bool SOF_Login(const std::string& CertID, const std::string& PassWd) override
  {
    const std::optional<BjcaContainer> c = find(CertID);
    if (!c) {
      lastError_ = "未找到证书";
      return false;
    }
    const LoginStatus status = c->token->login(PassWd);
    lastError_ = status == LoginStatus::Ok ? "" : "校验证书密码失败";
    return status == LoginStatus::Ok;
  }

  bool SOF_Logout(const std::string& CertID) override
  {
    const std::optional<BjcaContainer> c = find(CertID);
    if (!c)
      return false;
    c->token->logout();
    return true;
  }

  // -1 tells an unknown CertID apart from a count of tries.
  int SOF_GetPinRetryCount(const std::string& CertID) override
  {
    const std::optional<BjcaContainer> c = find(CertID);
    return c ? c->token->triesLeft() : -1;
  }

  std::string SOF_ExportUserCert(const std::string& CertID) override
  {
    const std::optional<BjcaContainer> c = find(CertID);
    return c ? ToBase64(c->signDer) : std::string();
  }

  std::string SOF_ExportExChangeUserCert(const std::string& CertID) override
  {
    const std::optional<BjcaContainer> c = find(CertID);
    return c ? ToBase64(c->encDer) : std::string();
  }

  // Works on the certificate handed in, without a token or a login; text that does not decode to a
  // certificate gives an empty string.
  std::string SOF_GetCertInfoByOid(const std::string& Cert, const std::string& Oid) override
  {
    const std::optional<Bytes> der = CertFromBase64(Cert);
    return der ? ExtensionText(*der, Oid) : std::string();
  }

  std::string SOF_GetCertInfo(const std::string& Cert, int type) override
  {
    const std::optional<Bytes> der = CertFromBase64(Cert);
    if (!der)
      return {};
    switch (type) {
    case 2: return SerialHex(*der);
    case 17: return SubjectCn(*der);
    case 33: return SubjectDn(*der);
    case 34: return IssuerDn(*der);
    default: return {};
    }
  }

  // Opens no dialog: the caller has to log in first with SOF_Login. Each check that fails leaves
  // its own message in lastError_.
  std::string SOF_SignFile(const std::string& CertID, const std::string& InFile) override
  {
    const std::optional<BjcaContainer> c = find(CertID);
    if (!c || c->signDer.empty()) {
      lastError_ = "未找到签名证书";
      return {};
    }
    if (!c->token->loggedIn()) {
      lastError_ = "证书未登录";
      return {};
    }
    std::error_code ec;
    // The error_code form does not throw; a missing file and a directory both end here, before
    // signing starts.
    if (!std::filesystem::is_regular_file(InFile, ec)) {
      lastError_ = "读取待签名文件失败";
      return {};
    }
    // signStream is given a reader on the file, so this method does not hold the content itself.
    const std::optional<Bytes> signature =
        c->token->signStream(c->container, CertUsage::Signing, ReadFromFile(InFile));
    if (!signature) {
      lastError_ = "签名失败";
      return {};
    }
    lastError_.clear();
    return ToBase64(*signature);
  }

  std::string SOF_EncryptDataEx(const std::string& Cert, const std::string& inData) override
  {
    const std::optional<Bytes> der = CertificateFromText(Cert);
    // The certificate may be Base64 or PEM. A bad certificate and a failed sealing end in the same
    // message.
    const std::optional<Bytes> envelope = der ? SealEnvelope(*der, BytesOf(inData)) : std::nullopt;
    if (!envelope) {
      lastError_ = "无效的加密证书";
      return {};
    }
    lastError_.clear();
    return ToBase64(*envelope);
  }

  std::string SOF_DecryptData(const std::string& CertID, const std::string& inData) override
  {
    const std::optional<BjcaContainer> c = find(CertID);
    if (!c) {
      lastError_ = "未找到证书";
      return {};
    }
    if (!c->token->loggedIn()) {
      lastError_ = "证书未登录";
      return {};
    }
    const std::optional<Bytes> envelope = FromBase64(inData);
    // The encryption certificate is preferred; a container with only a signing certificate is
    // opened with that. Usage and certificate have to switch together, since OpenEnvelope finds
    // the recipient by the certificate and the token's key by the usage.
    const bool exchange = !c->encDer.empty();
    std::optional<Bytes> plain =
        envelope ? OpenEnvelope(*c->token, c->container, exchange ? CertUsage::Encryption : CertUsage::Signing,
                                exchange ? c->encDer : c->signDer, *envelope)
                 : std::nullopt;
    if (!plain) {
      lastError_ = "解密失败";
      return {};
    }
    lastError_.clear();
    std::string text = Text(*plain);
    // Clears this copy only; the one in text passes to the caller.
    WipeBytes(*plain);
    return text;
  }

  std::string SOF_GetLastErrMsg() override { return lastError_; }

private:
  // Works in two passes per token: certificates are first gathered by container, then each
  // container gets its name and display name. The second pass needs both certificates in place to
  // decide which one is shown.
  std::vector<BjcaContainer> containers()
  {
    std::vector<BjcaContainer> found;
    for (const std::shared_ptr<Token>& token : tokens_.present()) {
      std::map<std::string, BjcaContainer> byName;
      // The map sorts by container name; this keeps the order in which the token lists them, which
      // the user list then follows.
      std::vector<std::string> order;
      for (TokenCertificate& cert : token->certificates()) {
        // Creates the entry at a container's first certificate and finds it again at the next, so
        // token and order are set just once.
        auto [it, fresh] = byName.try_emplace(cert.container);
        if (fresh) {
          order.push_back(cert.container);
          it->second.token = token;
          it->second.container = cert.container;
        }
        (cert.usage == CertUsage::Signing ? it->second.signDer : it->second.encDer) =
            std::move(cert.der);
      }
      for (const std::string& name : order) {
        BjcaContainer& c = byName[name];
        // The signing certificate names the container; the encryption one stands in when there is
        // none.
        const Bytes& shown = c.signDer.empty() ? c.encDer : c.signDer;
        std::string identifier;
        // The first OID with a value wins, in array order; a certificate with none of them is
        // identified by its serial number.
        for (const char* oid : kBjcaIdOids) {
          identifier = ExtensionText(shown, oid);
          if (!identifier.empty())
            break;
        }
        if (identifier.empty())
          identifier = SerialHex(shown);
        c.name = token->serial() + "/" + identifier;
        c.displayName = SubjectCn(shown);
        found.push_back(std::move(c));
      }
    }
    return found;
  }

  // Reads the tokens again on each call, so a key pulled out since the list was made is no longer
  // found. Among equal names the first wins.
  std::optional<BjcaContainer> find(const std::string& name)
  {
    for (BjcaContainer& c : containers())
      if (c.name == name)
        return std::move(c);
    return std::nullopt;
  }

  HeldTokens tokens_;
  // Written by SOF_GetUserList, SOF_Login, SOF_SignFile, SOF_EncryptDataEx and SOF_DecryptData;
  // the other calls leave the previous message standing.
  std::string lastError_;
};

// ---- HNCA ------------------------------------------------------------------------------

std::string TimeText(const ASN1_TIME* time)
{
  std::tm tm{};
  // The null test comes first because ASN1_TIME_to_tm takes null as the current time. The fields
  // are in GMT and are not shifted to local time.
  if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
    return {};
  // Six ints of at most 11 characters, five separators and the terminator need 72 bytes, so
  // whatever tm holds fits.
  char text[80];
  // tm counts years from 1900 and months from 0: 125 and 0 print as 2025-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Works on one selection: SetCertEx picks a token and a certificate, and GetCertInfo, Login,
// SM2DecryptEnvelop and SM2Sign depend on it, giving an empty or failed result while there is
// none. SM2EncryptEnvelop needs only the certificate passed to it.
class TokenHncaCtrl : public THncaCtrl {
public:
  explicit TokenHncaCtrl(std::shared_ptr<TokenBackend> backend) : tokens_(std::move(backend)) {}

  std::string GetHCTVersion() override { return "corvane-catoken 1.0"; }
  void SetCertChooseType(int type) override { chooseType_ = type; }

  // Selects the first certificate that passes all filters. Empty filters are skipped, but the type
  // must be SC or EC. Returns 0 when one is found, 1 when nothing matches and 2 when the tokens
  // cannot be listed.
  int SetCertEx(const std::string& strCertType, const std::string& strDN, const std::string& strSN,
                const std::string& strEmail, const std::string& strDNIssuer,
                const std::string& strCertBase64, const std::string& strAlg) override
  {
    // Cleared before anything can fail, so an unsuccessful search does not leave the previous
    // certificate selected.
    selectedToken_.reset();
    selected_ = TokenCertificate{};
    const std::string type = Upper(Trim(strCertType));
    std::optional<CertUsage> usage;
    if (type == "SC")
      usage = CertUsage::Signing;
    else if (type == "EC")
      usage = CertUsage::Encryption;
    const std::string alg = Upper(Trim(strAlg));
    std::optional<Bytes> wantedCert;
    if (!strCertBase64.empty()) {
      wantedCert = FromBase64(strCertBase64);
      if (!wantedCert)
        wantedCert = Bytes{}; // matches nothing
    }
    std::vector<std::shared_ptr<Token>> present;
    try {
      present = tokens_.present();
    } catch (const TokenError&) {
      error_ = "读取电子钥匙失败";
      return 2;
    }
    for (const std::shared_ptr<Token>& token : present) {
      std::vector<TokenCertificate> certs;
      try {
        certs = token->certificates();
      } catch (const TokenError&) {
        // One unreadable token does not end the search; the next may hold the certificate.
        continue;
      }
      for (TokenCertificate& cert : certs) {
        // For a type other than SC and EC usage is unset, each certificate is skipped and the
        // result is 1.
        if (!usage || cert.usage != *usage || !cert.hasKey)
          continue;
        // Text other than SM2 or RSA matches no certificate, rather than counting as no filter.
        if (!alg.empty() && !((alg == "SM2" && cert.algorithm == KeyAlgorithm::Sm2) ||
                              (alg == "RSA" && cert.algorithm == KeyAlgorithm::Rsa)))
          continue;
        if (!strDNIssuer.empty() && !DnContains(IssuerDn(cert.der), strDNIssuer))
          continue;
        if (!strDN.empty() && !DnContains(SubjectDn(cert.der), strDN))
          continue;
        if (!strSN.empty() && Upper(Trim(strSN)) != SerialHex(cert.der))
          continue;
        if (!strEmail.empty()) {
          std::string email;
          // With several E attributes the last one counts; addresses compare without case.
          for (const auto& attribute : DnAttributes(SubjectDn(cert.der)))
            if (attribute.first == "E")
              email = attribute.second;
          if (Upper(email) != Upper(Trim(strEmail)))
            continue;
        }
        if (wantedCert && *wantedCert != cert.der)
          continue;
        selectedToken_ = token;
        selected_ = std::move(cert);
        error_.clear();
        return 0;
      }
    }
    error_ = "未找到符合条件的证书";
    return 1;
  }

  std::string GetErrorMessage() override { return error_; }

  std::string GetCertInfo(int nInfoType, const std::string& strOID) override
  {
    if (!selectedToken_)
      return {};
    const Bytes& der = selected_.der;
    // An OID takes precedence, and nInfoType is then ignored.
    if (!strOID.empty())
      return ExtensionText(der, strOID);
    switch (nInfoType) {
    case 0: return SubjectDn(der);
    case 1: return IssuerDn(der);
    case 2: return SerialHex(der);
    case 6: {
      X509Ptr cert = ParseCertificate(der);
      return cert ? TimeText(X509_get0_notAfter(cert.get())) : std::string();
    }
    case 8: return ToBase64(der);
    default: return {};
    }
  }

  // These four keep no state: SM2EncryptEnvelop and SM2DecryptEnvelop do their whole work in one
  // call.
  int SM2EncryptInit() override { return 0; }
  int SM2EncryptFinal() override { return 0; }
  int SM2DecryptInit() override { return 0; }
  int SM2DecryptFinal() override { return 0; }

  std::string SM2EncryptEnvelop(const std::string& strSrcData, const std::string& strCertBase64) override
  {
    const std::optional<Bytes> der = CertificateFromText(strCertBase64);
    if (!der)
      return {};
    X509Ptr cert = ParseCertificate(*der);
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    // SealEnvelope would make a CMS message for an RSA certificate; this call gives SM2 ciphertext
    // only, so other keys are turned away.
    if (AlgorithmOfKey(key) != KeyAlgorithm::Sm2)
      return {};
    const std::optional<Bytes> envelope = EncryptForKey(key, BytesOf(strSrcData));
    return envelope ? ToBase64(*envelope) : std::string();
  }

  std::string SM2DecryptEnvelop(const std::string& strEnvelop) override
  {
    if (!selectedToken_ || selected_.algorithm != KeyAlgorithm::Sm2)
      return {};
    const std::optional<Bytes> envelope = FromBase64(strEnvelop);
    // The login stands last so that a damaged or empty envelope does not bring up the PIN dialog.
    if (!envelope || envelope->empty() || !loginForSelection())
      return {};
    std::optional<Bytes> plain = selectedToken_->decrypt(selected_.container, selected_.usage, *envelope);
    if (!plain)
      return {};
    std::string text = Text(*plain);
    WipeBytes(*plain);
    return text;
  }

  // Signs with the selected token but not necessarily the selected certificate: the first SM2
  // signing certificate with a key whose subject contains strDN is used. After SetCertEx with EC,
  // a signing certificate on the same token can still sign. If signing fails the call ends; later
  // certificates are not tried.
  std::string SM2Sign(const std::string& strDN, const std::string& strSrcData) override
  {
    if (!selectedToken_)
      return {};
    std::vector<TokenCertificate> certs;
    try {
      certs = selectedToken_->certificates();
    } catch (const TokenError&) {
      return {};
    }
    for (const TokenCertificate& cert : certs) {
      if (cert.usage != CertUsage::Signing || !cert.hasKey || cert.algorithm != KeyAlgorithm::Sm2)
        continue;
      if (!strDN.empty() && !DnContains(SubjectDn(cert.der), strDN))
        continue;
      // Reached only after a match, so no PIN is asked when nothing on the token can sign.
      if (!loginForSelection())
        return {};
      const std::optional<Bytes> signature =
          selectedToken_->sign(cert.container, cert.usage, BytesOf(strSrcData));
      return signature ? ToBase64(*signature) : std::string();
    }
    return {};
  }

  // Gives the PIN straight to the token; once it is accepted, later operations find the token
  // logged in and open no dialog.
  LoginStatus Login(const std::string& pin) override
  {
    return selectedToken_ ? selectedToken_->login(pin) : LoginStatus::Failed;
  }

  void SetPinDialog(CertDialog* dialog) override { dialog_ = dialog; }

private:
  // Callers must have checked selectedToken_, which is dereferenced here. The entry comes from the
  // selected certificate, for example "Li||01A2", even when SM2Sign uses another one on the token.
  bool loginForSelection()
  {
    return LoginThroughDialog(*selectedToken_, dialog_,
                              SubjectCn(selected_.der) + "||" + SerialHex(selected_.der), "HNCA");
  }

  HeldTokens tokens_;
  // Not owned: it has to outlive its use here or be replaced through SetPinDialog. While it is
  // null, operations on a logged-out key fail.
  CertDialog* dialog_ = nullptr;
  int chooseType_ = 0;
  std::shared_ptr<Token> selectedToken_;
  TokenCertificate selected_;
  std::string error_;
};

// ---- SZCA ------------------------------------------------------------------------------

class TokenSzcaUKey : public SzcaUKey {
public:
  // The dialog is taken over when the key object is made, so a later SetPinDialog on the engine
  // does not reach it.
  TokenSzcaUKey(std::shared_ptr<Token> token, CertDialog* dialog) : token_(std::move(token)), dialog_(dialog) {}

  std::string GetSerialNumber() override { return token_->serial(); }
  std::string GetName() override { return token_->label(); }
  bool IsLogin() override { return token_->loggedIn(); }
  bool Login(const std::string& pin) override { return token_->login(pin) == LoginStatus::Ok; }
  int GetCertificateCount() override { return static_cast<int>(token_->certificates().size()); }

  // The index counts within a fresh listing. GetCertificateCount reads its own, so the two agree
  // while the token's certificates stay the same.
  std::string GetCertificateData(int index) override
  {
    std::vector<TokenCertificate> certs = token_->certificates();
    if (index < 0 || static_cast<std::size_t>(index) >= certs.size())
      return {};
    return ToBase64(certs[static_cast<std::size_t>(index)].der);
  }

  // The second argument is ignored. Bad Base64 and a missing key are ruled out before login, so
  // neither opens the dialog.
  std::string SignData(const std::string& dataBase64, int) override
  {
    const std::optional<Bytes> data = FromBase64(dataBase64);
    const std::optional<TokenCertificate> cert = keyOf(CertUsage::Signing);
    if (!data || !cert || !login())
      return {};
    // cert->usage says under which usage the token keeps the key, which may differ from the usage
    // keyOf matched.
    const std::optional<Bytes> signature = token_->sign(cert->container, cert->usage, *data);
    return signature ? ToBase64(*signature) : std::string();
  }

  std::string DecryptEnvelope(const std::string& envelopeBase64) override
  {
    const std::optional<Bytes> envelope = FromBase64(envelopeBase64);
    const std::optional<TokenCertificate> cert = keyOf(CertUsage::Encryption);
    if (!envelope || envelope->empty() || !cert || !login())
      return {};
    std::optional<Bytes> plain = OpenEnvelope(*token_, cert->container, cert->usage, cert->der, *envelope);
    if (!plain)
      return {};
    std::string text = ToBase64(*plain);
    WipeBytes(*plain);
    return text;
  }

private:
  // The first certificate with a key whose key usage (or, without the extension, the
  // container's own) is `usage`.
  std::optional<TokenCertificate> keyOf(CertUsage usage)
  {
    for (TokenCertificate& cert : token_->certificates()) {
      // A certificate kept as Signing whose key usage says encryption is found by
      // keyOf(CertUsage::Encryption), and its usage field still says Signing, as the token calls
      // need.
      const CertUsage actual = UsageFromKeyUsage(cert.der).value_or(cert.usage);
      if (cert.hasKey && actual == usage)
        return std::move(cert);
    }
    return std::nullopt;
  }

  bool login()
  {
    const std::string serial = token_->serial();
    // Label K and serial 01 give the entry "K:01||01"; LoginThroughDialog adds the closing "&&&".
    return LoginThroughDialog(*token_, dialog_, token_->label() + ":" + serial + "||" + serial, "SZCA");
  }

  std::shared_ptr<Token> token_;
  CertDialog* dialog_;
};

// GetUKeyCount takes the listing that GetUKey indexes, so the count has to be asked first; until
// then GetUKey gives null.
class TokenSzcaEngine : public SzcaUKeyEngine {
public:
  explicit TokenSzcaEngine(std::shared_ptr<TokenBackend> backend) : tokens_(std::move(backend)) {}

  int GetUKeyCount() override
  {
    try {
      listed_ = tokens_.present();
    } catch (const TokenError&) {
      // Emptied so that GetUKey does not hand out keys of an earlier listing after a failure; -1
      // sets that failure apart from 0 keys.
      listed_.clear();
      return -1;
    }
    return static_cast<int>(listed_.size());
  }

  std::shared_ptr<SzcaUKey> GetUKey(int index) override
  {
    if (index < 0 || static_cast<std::size_t>(index) >= listed_.size())
      return nullptr;
    // A new wrapper each time, but around the same Token, so wrappers for one key share its login.
    // Shared ownership keeps the token object alive after the next listing.
    return std::make_shared<TokenSzcaUKey>(listed_[static_cast<std::size_t>(index)], dialog_);
  }

  void SetPinDialog(CertDialog* dialog) override { dialog_ = dialog; }

private:
  HeldTokens tokens_;
  std::vector<std::shared_ptr<Token>> listed_;
  CertDialog* dialog_ = nullptr;
};

class TokenSzcaPKCrypto : public SzcaPKCrypto {
public:
  // The data comes in as Base64, and empty data is refused here although SealEnvelope itself would
  // take it. cert may be Base64 or PEM.
  std::string EnvelopeData(const std::string& dataBase64, const std::string& cert) override
  {
    std::optional<Bytes> data = FromBase64(dataBase64);
    const std::optional<Bytes> der = CertificateFromText(cert);
    if (!data || data->empty() || !der)
      return {};
    const std::optional<Bytes> envelope = SealEnvelope(*der, *data);
    // Done before the result is looked at, so the decoded data is cleared even when sealing
    // failed.
    WipeBytes(*data);
    return envelope ? ToBase64(*envelope) : std::string();
  }
};

class TokenSzcaReader : public SzcaX509Reader {
public:
  // Has to come before the getters. A failed decode stores empty bytes, so they do not answer from
  // the previous certificate.
  bool Decode(const std::string& data) override
  {
    const std::optional<Bytes> der = CertFromBase64(data);
    der_ = der.value_or(Bytes{});
    return der.has_value();
  }

  int GetUsage() override
  {
    if (der_.empty())
      return 0;
    const std::optional<CertUsage> usage = UsageFromKeyUsage(der_);
    if (!usage)
      return 0;
    // 2 stands for signing and 1 for encryption; 0 above means no certificate or no usage to be
    // read from it.
    return *usage == CertUsage::Signing ? 2 : 1;
  }

  std::string GetName(int item) override
  {
    if (der_.empty())
      return {};
    // 0 asks for the subject's common name, 1 for the issuer's; other items give an empty string.
    if (item == 0)
      return SubjectCn(der_);
    if (item == 1) {
      X509Ptr cert = ParseCertificate(der_);
      return cert ? NameCommonName(X509_get_issuer_name(cert.get())) : std::string();
    }
    return {};
  }

private:
  Bytes der_;
};

} // namespace

// A null back-end gives a null control here and in CreateSzcaUKeyEngine, while CreateHncaCtrl
// throws TokenError, so callers have to check differently.
std::unique_ptr<XTXAppCOM> CreateXTXAppCOM(std::shared_ptr<TokenBackend> backend)
{
  if (!backend)
    return nullptr;
  return std::make_unique<TokenXtxApp>(std::move(backend));
}

std::unique_ptr<XTXAppCOM> CreateXTXAppCOM() { return CreateXTXAppCOM(OpenConfiguredBackend()); }

std::unique_ptr<THncaCtrl> CreateHncaCtrl(std::shared_ptr<TokenBackend> backend)
{
  if (!backend)
    throw TokenError("no certificate-token back-end");
  return std::make_unique<TokenHncaCtrl>(std::move(backend));
}

std::unique_ptr<THncaCtrl> CreateHncaCtrl() { return CreateHncaCtrl(OpenConfiguredBackend()); }

std::unique_ptr<SzcaUKeyEngine> CreateSzcaUKeyEngine(std::shared_ptr<TokenBackend> backend)
{
  if (!backend)
    return nullptr;
  // The list is dropped: the call makes an unusable back-end fail at creation instead of later as
  // -1 from GetUKeyCount. It must come before backend is moved from.
  backend->tokens(); // raises when the tokens cannot be listed
  return std::make_unique<TokenSzcaEngine>(std::move(backend));
}

std::unique_ptr<SzcaUKeyEngine> CreateSzcaUKeyEngine()
{
  return CreateSzcaUKeyEngine(OpenConfiguredBackend());
}

std::unique_ptr<SzcaX509Reader> CreateSzcaX509Reader() { return std::make_unique<TokenSzcaReader>(); }

// Takes no back-end, because sealing needs only the recipient's certificate.
std::unique_ptr<SzcaPKCrypto> CreateSzcaPKCrypto() { return std::make_unique<TokenSzcaPKCrypto>(); }

} // namespace corvane::catoken
