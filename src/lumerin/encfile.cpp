/*
 * Turns a bid file into one encrypted package, in the manner of variants 10 to 14. RunEncFile
 * checks the variant and converts whatever is thrown into a result code; Run clears old output,
 * fetches certificates, makes the signature file, cuts and encrypts the parts, envelopes the key
 * shares, writes manifest and digest, and packs. Variants 10, 12 and 13 each use their own token
 * control and a new key, while 11 and 14 take ready-made keys from KeyShareText. Steps fail by
 * throwing, so stack objects remove the private folder and wipe the key texts they hold.
 */
#include "lumerin/encfile.h"

#include "bidcrypto/bidencdec.h"
#include "bidcrypto/bidinfos.h"
#include "bidcrypto/binmdigest.h"
#include "bidcrypto/manifestfile.h"
#include "core/certlist.h"
#include "core/log4me.h"
#include "core/prompts.h"
#include "lumerin/c_vars.h"
#include "lumerin/caunit_hnn.h"
#include "lumerin/szcaunit_gz.h"
#include "lumerin/tseltane.h"
#include "platform/zip/storedzip.h"
#include "platform/zip/ziparchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

namespace corvane::lumerin {

namespace fs = std::filesystem;
using namespace bidcrypto;

namespace {

// A step that failed with its code.
struct Failed {
  // Failed does not derive from std::exception, so the handlers for library errors let it pass
  // through to RunEncFile with its code intact.
  int code;
};
// Throwing, rather than returning the code, lets nested lambdas end the whole call and still runs
// the destructors of the staging folder and the secrets.
[[noreturn]] void Fail(int code) { throw Failed{code}; }

// Packing tests some of these files by existence alone, so a file left by an earlier call would
// end up in the new package. Any further file that is packed that way has to be listed here too.
const char* const kWrittenToT[] = {"keypublic.cer", "keypublic_jm.cer", "keypublic_dljg.cer", "keypublic_fwq.cer",
                                   "sign", "bidinfo", "bidinfo.enc", "BinMDigest.xml", "BinMDigest.xml.enc",
                                   "Brindlefbxx.xml.enc"};

std::string Trim(std::string s) {
  // The comparison is unsigned so that bytes of UTF-8 text, 0x80 and above, are not taken for
  // blanks; control characters and the space are.
  const auto blank = [](unsigned char c) { return c <= ' '; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// Changes only ASCII letters and ignores the locale, so multi-byte UTF-8 characters come through
// unaltered.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string OneLine(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
  return s;
}

// Writes `bytes` whole to `path` under a hidden temporary name beside it, then renames it.
void WriteWhole(const fs::path& path, const std::string& bytes, mode_t mode) {
  // The temporary file sits in the target's own folder because rename replaces a file in one step
  // only within a file system.
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".part");
  ::unlink(temp.c_str());
  // After the unlink, O_EXCL demands a newly created file: if the name has reappeared, even as a
  // symbolic link, the open fails instead of writing through it.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "creating " + temp.string());
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    // write may take fewer bytes than offered, so the loop goes on from `done`; an interrupted
    // call is repeated, and a return of 0 ends the loop as a failure.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The write's errno is saved here because close may overwrite it.
  const int error = errno;
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw std::system_error(ok ? errno : (error ? error : EIO), std::generic_category(), "writing " + path.string());
  }
}

// A certificate file: its lines each ended by CR LF; a blank certificate writes none.
void WriteCertificate(const fs::path& path, const std::string& cert) {
  if (Trim(cert).empty()) return;
  std::string text;
  std::string line;
  for (char c : cert) {
    // Dropping each CR and adding it back at LF gives the same file for either line ending: "A\nB"
    // and "A\r\nB" both become "A\r\nB\r\n".
    if (c == '\r') continue;
    if (c == '\n') {
      text += line + "\r\n";
      line.clear();
    } else {
      line += c;
    }
  }
  // A last line without a line feed is still held in `line` and gets its ending here.
  if (!line.empty()) text += line + "\r\n";
  WriteWhole(path, text, 0644);
}

struct Recipients {
  bool supplier = false, agency = false, server = false;
  bool any() const { return supplier || agency || server; }
};
// The digit works as a sum of 1 for the supplier, 2 for the agency and 4 for the server: "5" is 4
// + 1, so server and supplier. The whole text is compared, so an empty text, "0" or "01" selects
// nobody.
Recipients RecipientsOf(const std::string& jmlx) {
  Recipients r;
  r.supplier = jmlx == "1" || jmlx == "3" || jmlx == "5" || jmlx == "7";
  r.agency = jmlx == "2" || jmlx == "3" || jmlx == "6" || jmlx == "7";
  r.server = jmlx == "4" || jmlx == "5" || jmlx == "6" || jmlx == "7";
  return r;
}

// The key-share text's seven members (a member that is no string gives its JSON text; null
// counts as missing).
struct CorvaneKeys {
  std::string KEY, KEY1, KEY2, KEY3, KEY1JM, KEY2JM, KEY3JM;
  // Also covers a read that fails halfway: members filled before the failure are wiped as the
  // exception unwinds.
  ~CorvaneKeys() {
    for (std::string* s : {&KEY, &KEY1, &KEY2, &KEY3, &KEY1JM, &KEY2JM, &KEY3JM}) WipeSecret(*s);
  }
};

// Fills `keys` and separates the failures by code: 30 no text, 31 not a JSON object, 32 a missing
// or empty member, 33 missing identity data. It runs before the first certificate file is written.
void ReadCorvaneKeys(const TSeltane& o, int bz, CorvaneKeys& keys) {
  if (o.KeyShareText.empty()) Fail(30);
  // With exceptions switched off, malformed text comes back as a discarded value and gets code 31
  // instead of the general exception code.
  const auto json = nlohmann::json::parse(o.KeyShareText, nullptr, false);
  if (json.is_discarded() || !json.is_object()) Fail(31);
  const std::pair<const char*, std::string*> members[] = {{"KEY", &keys.KEY},       {"KEY1", &keys.KEY1},
                                                          {"KEY1JM", &keys.KEY1JM}, {"KEY2", &keys.KEY2},
                                                          {"KEY2JM", &keys.KEY2JM}, {"KEY3", &keys.KEY3},
                                                          {"KEY3JM", &keys.KEY3JM}};
  for (const auto& [name, value] : members) {
    const auto it = json.find(name);
    if (it == json.end() || it->is_null()) Fail(32);
    *value = it->is_string() ? it->get<std::string>() : it->dump();
    if (value->empty()) Fail(32);
  }
  // PUBKEY and CERTSN later stand in for the token's certificate and identifier. ORGTYPE is
  // required in variant 11 only; 14 may leave it empty.
  if (o.PUBKEY.empty() || o.CERTSN.empty() || (bz == 11 && o.ORGTYPE.empty())) Fail(33);
}

// The private folder of one call inside T, removed with everything in it when the call ends.
class Staging {
public:
  explicit Staging(const fs::path& folder) {
    // mkdtemp replaces the six X in place, so after the call `pattern` holds the real folder name.
    // The prefix must match the one Run looks for when it removes leftover folders.
    std::string pattern = (folder / ".lumerin.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "staging in " + folder.string());
    path_ = pattern;
  }
  ~Staging() {
    // The error_code form keeps remove_all from throwing a filesystem error inside a destructor,
    // which would end the process while another exception is unwinding.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

// A secret text wiped when it goes, whichever way the call ends.
struct SecretText {
  std::string text;
  ~SecretText() { WipeSecret(text); }
};

// The extension the parts' names keep: fname's when it is plain ASCII, else none (entry
// names are ASCII).
std::string PlainExtension(const fs::path& file) {
  const std::string ext = file.extension().string();
  for (char c : ext)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
      return "";
  return ext;
}

// Rounds up: a file of exactly kPartSize bytes is one part, one byte more makes two. Size 0 would
// give 0 parts, but Run rejects an empty file before asking.
int PartCount(std::uint64_t size) { return static_cast<int>((size + kPartSize - 1) / kPartSize); }

// Writes the listed files into "~<name>.tmp" beside the package, reads the entries back,
// syncs and renames it over the package; 4 (both files removed) when any of that fails.
void WritePackage(const fs::path& encfname, const std::vector<std::pair<std::string, fs::path>>& list) {
  const fs::path temp = encfname.parent_path() / ("~" + encfname.filename().string() + ".tmp");
  // Ends in Fail and so never returns, which is why the code after each use can assume success.
  // Removing the package as well means no older one can be mistaken for this call's result.
  auto fail = [&](const std::string& why) {
    LogInfo("Lumerin: writing the package " + encfname.string() + " failed: " + why);
    ::unlink(temp.c_str());
    ::unlink(encfname.c_str());
    Fail(4);
  };
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail(std::strerror(errno));
  try {
    StoredZipWriter writer(fd);
    for (const auto& [name, path] : list) writer.addFile(name, path);
    writer.finish();
    // The data is flushed before the rename, so that a crash cannot leave the package name
    // pointing at content that never reached the disk.
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
  } catch (const std::exception& e) {
    ::close(fd);
    fail(e.what());
  }
  if (::close(fd) != 0) fail(std::strerror(errno));
  std::vector<ZipEntryInfo> entries;
  const ZipResult listed = ListZipEntries(temp, entries);
  bool same = listed.ok() && entries.size() == list.size();
  // Names are compared position by position, so the entries must also stand in the order of the
  // list.
  for (std::size_t i = 0; same && i < list.size(); ++i) same = entries[i].name == list[i].first;
  if (!same) fail("the archive does not list the files written");
  if (::rename(temp.c_str(), encfname.c_str()) != 0) fail(std::strerror(errno));
  // Syncing the folder makes the rename itself durable. The package is already in place, so a
  // failure here is ignored. A bare file name has no parent path and means the current folder.
  const int dir = ::open(encfname.parent_path().empty() ? "." : encfname.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Returns 0 once the package is in place; the failures it detects itself leave as Failed, and
// those of the system or a library as other exceptions.
int Run(TSeltane& o, Prompts& prompts, catoken::CertDialog&, const fs::path& fname, const fs::path& encfname,
        int bz) {
  ModuleVars& vars = c_Vars();
  // A reference into the module's shared variables, so what is filled in below remains there after
  // the call.
  TCACert& cert = vars.CACert;
  cert.clear();
  const fs::path T = vars.ProjectTempPath;
  if (T.empty()) throw std::runtime_error("no project temp folder set");
  for (const char* name : kWrittenToT) ::unlink((T / name).c_str());
  // Private folders of calls that were killed: encrypted leftovers, never needed again.
  std::error_code ec;
  // Only real folders are removed, not links, and an error just ends the sweep. Since it would
  // also take the folder of a call still running, calls sharing one T must not overlap.
  for (fs::directory_iterator it(T, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(".lumerin.", 0) == 0 && it->is_directory(ec) && !it->is_symlink(ec))
      fs::remove_all(it->path(), ec);

  struct stat st {};
  if (::stat(fname.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      PartCount(static_cast<std::uint64_t>(st.st_size)) > kMaxParts)
    Fail(20);

  // Decides between the two key sources throughout: ready-made keys and shares without a token, or
  // a new key whose shares are enveloped through one.
  const bool corvaneKeys = bz == 11 || bz == 14;
  const Recipients to = RecipientsOf(o.JMLX);
  CorvaneKeys keys;
  if (corvaneKeys) ReadCorvaneKeys(o, bz, keys);

  std::string certId;
  std::string encCert; // the supplier's encryption certificate
  catoken::TBJCAApp& bjca = o.BJCA;
  // Kind 1 is used for the signing certificate and kind 2 for the encryption certificate.
  auto bjcaExport = [&](int kind) { return catoken::BJCAExportCert(bjca, bjca.containerName, kind); };
  // A blank GysKeyID binds to nothing. Otherwise surrounding blanks and ASCII case are ignored, so
  // " ab12" accepts "AB12"; a mismatch gives 20, the same code as an unusable bid file.
  auto checkBound = [&](const std::string& id) {
    if (!Trim(o.GysKeyID).empty() && Upper(Trim(o.GysKeyID)) != Upper(Trim(id))) Fail(20);
  };

  switch (bz) {
  case 10: {
    if (!bjca.ok || !bjca.control) Fail(10);
    cert.signCert = bjcaExport(1);
    if (cert.signCert.empty()) Fail(8);
    WriteCertificate(T / "keypublic.cer", cert.signCert);
    cert.uuid = catoken::BJCAGetCertInfo(bjca, cert.signCert, 35);
    if (cert.uuid.empty()) Fail(5);
    if (o.SFQM == "1" || to.supplier) {
      if (bjca.containerName.empty())
        catoken::BJCASetContainerName(bjca, catoken::BJCAGetCertInfo(bjca, catoken::BJCAExportCert(bjca, "", 1), 35));
      // Replaces the identifier taken from the certificate, and is read only after a missing
      // container name has been set.
      cert.uuid = bjca.idPart;
      if (cert.uuid.empty()) Fail(5);
      checkBound(cert.uuid);
    }
    break;
  }
  case 11:
  case 14:
    // No token is asked here; ReadCorvaneKeys has already refused empty values for both.
    cert.signCert = o.PUBKEY;
    cert.uuid = o.CERTSN;
    WriteCertificate(T / "keypublic.cer", cert.signCert);
    break;
  case 12: {
    if (!o.HNCA || !o.HNCA->FIsOk) Fail(10);
    cert.uuid = o.HNCA->UsbKeyCaid();
    if (cert.uuid.empty()) Fail(26);
    checkBound(cert.uuid);
    cert.exchCert = o.HNCA->UsbExpCert(TCertUseType::utEnc);
    if (cert.exchCert.empty()) Fail(8);
    // This variant uses one certificate in both roles, so keypublic.cer holds the encryption
    // certificate.
    cert.signCert = cert.exchCert;
    o.GYSMC_key = o.HNCA->FCaOrgName;
    // The names are compared exactly, but only when both are known; an empty one on either side
    // lets the call continue.
    if (!o.GYSMC_key.empty() && !o.GYSMC.empty() && o.GYSMC_key != o.GYSMC) {
      // Tells the person that the supplier name on the token differs from the one in the tender
      // file, shows both, and says the bid cannot be encrypted.
      prompts.message("电子钥匙中的供应商名称：" + o.GYSMC_key + "\r\n招标文件中的供应商名称：" + o.GYSMC +
                          "\r\n供应商名称不一致，不能加密投标文件！\r\n",
                      "错误", PromptIcon::Error);
      Fail(28);
    }
    WriteCertificate(T / "keypublic.cer", cert.signCert);
    // Written here whatever JMLX says; a blank certificate leaves no file.
    WriteCertificate(T / "keypublic_dljg.cer", vars.DLJG_CERT);
    break;
  }
  case 13: {
    if (!o.SZCA || !o.SZCA->FIsOk) Fail(10);
    // Initialises the control only when one of its two values is missing; both are read again
    // afterwards, and one still empty ends the call.
    if (o.SZCA->FCert_qm.empty() || o.SZCA->FCaID.empty()) o.SZCA->sz_CaInit();
    cert.signCert = o.SZCA->FCert_qm;
    if (cert.signCert.empty()) Fail(8);
    cert.uuid = o.SZCA->FCaID;
    if (cert.uuid.empty()) Fail(5);
    WriteCertificate(T / "keypublic.cer", cert.signCert);
    break;
  }
  default:
    return 99;
  }

  // These checks hold for every variant and come before the costly cutting. The agency and server
  // certificate files stay in T and are not packed.
  if (to.agency) {
    if (vars.DLJG_CERT.empty()) Fail(1);
    WriteCertificate(T / "keypublic_dljg.cer", vars.DLJG_CERT);
  }
  if (to.server) {
    if (vars.SERVER_CERT.empty()) Fail(15);
    WriteCertificate(T / "keypublic_fwq.cer", vars.SERVER_CERT);
  }

  // The supplier's encryption certificate where the variant envelopes for it.
  auto supplierEncCert = [&]() -> const std::string& {
    // Fetched on first use and then kept in encCert. Callers test the returned text first and then
    // use encCert directly, so the test must come before the use. Variants 11 and 14 do not call
    // this.
    if (encCert.empty()) {
      if (bz == 10) encCert = bjcaExport(2);
      else if (bz == 12) encCert = cert.exchCert;
      else if (bz == 13) encCert = o.SZCA->FCert_jm;
    }
    return encCert;
  };
  // Gives the envelope as one line of text; callers treat an empty result as failure. What is
  // neither 10 nor 12 goes to the SZCA control, so only token variants may call it.
  auto envelope = [&](const std::string& data, const std::string& forCert) {
    if (bz == 10) return OneLine(catoken::BJCAEncryptData(bjca, prompts, data, forCert));
    if (bz == 12) return OneLine(o.HNCA->hnn_sm2EncryptEnvelop(data, forCert));
    return OneLine(o.SZCA->sz_AxSM2Envelop(data, forCert));
  };
  // Opens an envelope with the supplier's own token, so it can check only envelopes made for the
  // supplier.
  auto opened = [&](const std::string& env) {
    if (bz == 10) return catoken::BJCADecryptData(bjca, bjca.containerName, env);
    if (bz == 12) {
      // The control opens with the certificate selected last: select the encryption one.
      o.HNCA->UsbExpCert(TCertUseType::utEnc);
      return o.HNCA->hnn_sm2DecryptEnvelop2(env);
    }
    return o.SZCA->sz_AxSM2DecEnvelop(env);
  };

  // Created after the certificate checks and alive until Run ends, because packing still reads the
  // parts, the manifest and the signature from it.
  Staging staging(T);
  // The signature file.
  bool signWritten = false;
  if (bz == 10) {
    if (supplierEncCert().empty()) Fail(12);
    // In this variant the sign file is the signing certificate enveloped for the encryption
    // certificate.
    const std::string env = envelope(cert.signCert, encCert);
    if (env.empty()) Fail(11);
    WriteWhole(staging.path() / "sign", env, 0600);
    signWritten = true;
  } else if (bz == 12) {
    const std::string signer = o.HNCA->hnn_sm2SignGetDN();
    // Signs the file keypublic.cer in T, which the certificate step above must already have
    // written.
    if (signer.empty() || !o.HNCA->sm2SignUseFileMD5(T / "keypublic.cer", staging.path() / "sign", signer)) Fail(9);
    signWritten = true;
  } else if (bz == 13) {
    const std::string sig = OneLine(o.SZCA->sz_AxSign(cert.signCert));
    if (sig.empty()) Fail(11);
    WriteWhole(staging.path() / "sign", sig, 0600);
    signWritten = true;
  }

  // The publication information, encrypted with the manifest key.
  const Key manifestKey = ManifestKey();
  bool publication = false;
  if (fs::exists(T / "Brindlefbxx.xml")) {
    // The same manifest key also encrypts the manifest and the digest below. Only variants 11 and
    // 14 may go on without the publication information.
    if (!EncryptFileWithKey(T / "Brindlefbxx.xml", T / "Brindlefbxx.xml.enc", manifestKey)) Fail(13);
    publication = true;
  } else if (!corvaneKeys) {
    Fail(13);
  }

  // The parts, under a working-copy name that is a fresh key text, never the bid key.
  SecretText bidKey{corvaneKeys ? keys.KEY : NewKeyText()};
  std::string& keyText = bidKey.text;
  (void)HexToKey(keyText);
  std::vector<std::string> parts;
  CutDigests digests;
  if (CutAndEncryptFile(fname, staging.path(), kPartSize, parts, keyText, &digests) <= 0) Fail(20);
  // Part file names become entry names in the package, so the new stem keeps the bid file's own
  // name out of it.
  const std::string stem = NewKeyText() + PlainExtension(fname);
  for (std::string& part : parts) {
    const fs::path from = part;
    // Relies on each part name starting with the bid file's full name: for "bid.pdf", 7
    // characters, a part "bid.pdfX" keeps "X" and becomes the stem plus "X".
    const std::string suffix = from.filename().string().substr(fname.filename().string().size());
    const fs::path renamed = staging.path() / (stem + suffix);
    fs::rename(from, renamed);
    // The list must follow the rename, since the manifest and the package both take the parts from
    // it.
    part = renamed.string();
  }

  const XMLBIDINFO info = NewBIDINFO();
  const XMLENCFILES files = info.ENCFILES();
  // Anything but "0" counts as yes, an empty text included.
  const bool signParts = o.SFQM != "0";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Digest i belongs to part i. Variants 11 and 14 record the plain MD5; the token variants
    // replace it with an envelope or signature of it, or with nothing when SFQM is "0".
    std::string sign = digests.partMd5[i];
    if (!corvaneKeys) {
      sign.clear();
      if (signParts) {
        if (bz == 10) {
          if (supplierEncCert().empty()) Fail(12);
          sign = envelope(digests.partMd5[i], encCert);
        } else if (bz == 12) {
          std::string sig;
          // A refused signature leaves `sign` empty, which the common check below turns into code
          // 11.
          if (o.HNCA->hnn_sm2SignData_A(digests.partMd5[i], o.HNCA->hnn_sm2SignGetDN(), sig)) sign = OneLine(sig);
        } else {
          sign = OneLine(o.SZCA->sz_AxSign(digests.partMd5[i]));
        }
        if (sign.empty()) Fail(11);
      }
    }
    AddPartFile(files, parts[i], sign);
  }

  // The key shares and their envelopes.
  const XMLKEYS keysNode = info.KEYS();
  // The three arrays run in step: deck holds the share, enck the text recorded as its encrypted
  // form, and users the holder's label.
  std::array<std::string, 3> deck, enck, users;
  // Holds deck by reference and is declared after it, so it is destroyed first and wipes the
  // shares while they still exist, on every way out.
  struct WipeShares {
    std::array<std::string, 3>& a;
    ~WipeShares() {
      for (std::string& x : a) WipeSecret(x);
    }
  } wipeDeck{deck};
  if (corvaneKeys) {
    deck = {keys.KEY1, keys.KEY2, keys.KEY3};
    enck = {keys.KEY1JM, keys.KEY2JM, keys.KEY3JM};
    users = {"SERVER", "DLJG", "GYS"};
  } else {
    const KeyShares shares = SplitKey(HexToKey(keyText));
    deck = shares.shares;
    enck = shares.shares;
    // Envelopes share i for the supplier and opens it again at once: an envelope the token cannot
    // turn back into the same share ends the call with 17. The second argument is the code for a
    // missing certificate, which differs by variant.
    auto supplierShare = [&](std::size_t i, int failEmptyCert) {
      if (supplierEncCert().empty()) Fail(failEmptyCert);
      const std::string e = envelope(deck[i], encCert);
      if (e.empty()) Fail(13);
      if (opened(e) != deck[i]) Fail(17);
      enck[i] = e;
    };
    if (bz == 13) {
      users = {"NO", "NO", "GYS"};
      // With no recipient selected, the supplier is still the one enveloped for.
      if (!to.any() || to.supplier) {
        supplierShare(2, 12);
        WriteCertificate(T / "keypublic_jm.cer", encCert);
      }
    } else if (to.any()) {
      users = {"SERVER", "DLJG", "GYS"};
      if (to.supplier) {
        supplierShare(2, bz == 12 ? 8 : 12);
        if (bz == 10) WriteCertificate(T / "keypublic_jm.cer", encCert);
      }
      if (to.agency) {
        // Only the agency holds the key to this envelope, so it cannot be opened here as a test; a
        // non-empty result is all that is checked. The same goes for the server.
        enck[1] = envelope(deck[1], vars.DLJG_CERT);
        if (enck[1].empty()) Fail(13);
      }
      if (to.server) {
        enck[0] = envelope(deck[0], vars.SERVER_CERT);
        if (enck[0].empty()) Fail(13);
      }
    } else {
      // Without recipients the slots move: the supplier has index 1 here, not 2 as in the other
      // layouts. Variant 12 opens its envelope again, variant 10 only checks that there is one.
      users = {"DLJG", "GYS", "NO"};
      if (bz == 12) {
        supplierShare(1, 8);
      } else {
        if (supplierEncCert().empty()) Fail(12);
        enck[1] = envelope(deck[1], encCert);
        if (enck[1].empty()) Fail(13);
      }
    }
  }
  // Shares are numbered from 1 in the manifest, so index 0 is recorded as share 1.
  for (int i = 0; i < 3; ++i)
    AddShare(keysNode.SPLITE(), i + 1, deck[static_cast<std::size_t>(i)], enck[static_cast<std::size_t>(i)],
             users[static_cast<std::size_t>(i)]);
  keysNode.setCODE(keyText);
  info.setGYSID(o.GYSBH);
  info.setGYSCAID(cert.uuid);
  info.setXMBH(o.XMBH);
  if (corvaneKeys) {
    info.setPUBKEY(o.PUBKEY);
    info.setCERTSN(o.CERTSN);
    info.setORGTYPE(o.ORGTYPE);
  }
  // Caught here so that a write failure gives 13 instead of the general exception code; the digest
  // below does the same with 14.
  try {
    SaveEncryptedXml(info, staging.path() / "bidinfo.enc", manifestKey);
  } catch (const std::exception& e) {
    LogInfo(std::string("Lumerin: the manifest could not be written: ") + e.what());
    Fail(13);
  }

  const XMLMDIGEST digest = NewMDIGEST();
  digest.setXMBH(o.XMBH);
  digest.setGYSBH(o.GYSBH);
  digest.setMD5VALUE(digests.fileMd5);
  digest.setDATATIMESTAMP(DateTimeStampText());
  digest.setKHDVERSION(o.KHDVERSION);
  try {
    SaveEncryptedXml(digest, T / "BinMDigest.xml.enc", manifestKey);
  } catch (const std::exception& e) {
    LogInfo(std::string("Lumerin: the digest could not be written: ") + e.what());
    Fail(14);
  }

  // The order of this list is the order of the entries, and WritePackage checks it when reading
  // the archive back.
  std::vector<std::pair<std::string, fs::path>> list;
  list.emplace_back("BinMDigest.xml.enc", T / "BinMDigest.xml.enc");
  if (fs::exists(T / "keypublic_jm.cer")) list.emplace_back("keypublic_jm.cer", T / "keypublic_jm.cer");
  list.emplace_back("bidinfo.enc", staging.path() / "bidinfo.enc");
  if (fs::exists(T / "keypublic.cer")) list.emplace_back("keypublic.cer", T / "keypublic.cer");
  if (signWritten) list.emplace_back("sign", staging.path() / "sign");
  if (publication) list.emplace_back("Brindlefbxx.xml.enc", T / "Brindlefbxx.xml.enc");
  // The parts come last, in the order in which they were cut.
  for (const std::string& part : parts) list.emplace_back(fs::path(part).filename().string(), part);
  WritePackage(encfname, list);
  return 0;
}

} // namespace

// The boundary for exceptions: none leaves this function, so the caller needs to look only at the
// returned code.
int RunEncFile(TSeltane& object, Prompts& prompts, catoken::CertDialog& dialog, const std::string& fname,
               const std::string& encfname, int bz) {
  // Tested before Run because Run starts by clearing the certificate record and deleting files.
  if (bz < 10 || bz > 14) return 99;
  try {
    const int code = Run(object, prompts, dialog, fname, encfname, bz);
    LogInfo("Lumerin: EncFile " + std::to_string(bz) + " -> " + std::to_string(code));
    return code;
  } catch (const Failed& f) {
    LogInfo("Lumerin: EncFile " + std::to_string(bz) + " failed with " + std::to_string(f.code));
    return f.code;
  } catch (const std::exception& e) {
    LogInfo(std::string("Lumerin: EncFile failed: ") + e.what());
    return bz == 11 || bz == 14 ? 90 : 14;
  } catch (...) {
    return bz == 11 || bz == 14 ? 90 : 14;
  }
}

} // namespace corvane::lumerin
