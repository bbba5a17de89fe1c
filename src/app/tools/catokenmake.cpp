// catoken-make: writes one software certificate token into a store folder.
//
//   catoken-make --store DIR --serial SERIAL [--label LABEL] (--pin PIN | --pin-file FILE)
//                [--max-tries N] [--tries-left N] [--iterations N]
//                then either containers from files, each:
//                  --container NAME [--sign-cert FILE --sign-key FILE]
//                                   [--enc-cert FILE --enc-key FILE]
//                or one container made here with a test CA of its own:
//                  --make rsa|sm2 --subject DN [--id TEXT] [--issuer DN] [--container NAME]
//                  [--ca-out DIR]
//
// Certificates are DER or PEM, keys unencrypted PKCS#8 (DER or PEM). With --make, a CA
// (subject --issuer, default "CN=Corvane Test CA,O=Corvane,C=CN") issues a signing and an
// encryption certificate with keys of their own for the subject DN (Windows order,
// "CN=…,O=…,C=CN"); --id puts TEXT into the certificate identifier extension
// 1.2.156.112562.2.1.1.1; --ca-out writes the CA's certificate (ca.cer, ca.pem) and key
// (ca.key) there. The container is "c1" unless named. The PIN is never printed; --pin-file
// reads the first line of FILE. Exit status 0 when the token was written, 1 when it could not
// be (the reason on stderr), 2 for a wrong call.

#include "core/certlist.h"
#include "platform/catoken/certmaker.h"
#include "platform/catoken/softtoken.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::catoken;

namespace {

int Usage(const std::string& why)
{
  std::fprintf(stderr, "catoken-make: %s\n(see the head of catokenmake.cpp for the options)\n",
               why.c_str());
  return 2;
}

std::optional<Bytes> ReadFile(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  return Bytes(text.begin(), text.end());
}

void WriteFile(const fs::path& file, const std::string& text)
{
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out)
    throw TokenError("cannot write " + file.string());
}

} // namespace

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  SoftTokenContents contents;
  fs::path store, caOut;
  std::string make, subject, id, issuer = "CN=Corvane Test CA,O=Corvane,C=CN", container = "c1";
  bool containerNamed = false;
  struct Pending {
    std::string name;
    std::string signCert, signKey, encCert, encKey;
  };
  std::vector<Pending> pending;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (i + 1 >= args.size())
      return Usage("option " + option + " needs a value");
    const std::string value = args[++i];
    auto number = [&](int& target) {
      try {
        std::size_t used = 0;
        target = std::stoi(value, &used);
        return used == value.size();
      } catch (const std::exception&) {
        return false;
      }
    };
    if (option == "--store") store = value;
    else if (option == "--serial") contents.serial = value;
    else if (option == "--label") contents.label = value;
    else if (option == "--pin") contents.pin = value;
    else if (option == "--pin-file") {
      std::ifstream in(value);
      if (!in || !std::getline(in, contents.pin))
        return Usage("cannot read the PIN file");
      if (!contents.pin.empty() && contents.pin.back() == '\r')
        contents.pin.pop_back();
    } else if (option == "--max-tries") {
      if (!number(contents.maxTries)) return Usage("--max-tries needs a number");
    } else if (option == "--tries-left") {
      if (!number(contents.triesLeft)) return Usage("--tries-left needs a number");
    } else if (option == "--iterations") {
      if (!number(contents.iterations)) return Usage("--iterations needs a number");
    } else if (option == "--container") {
      pending.push_back(Pending{value, {}, {}, {}, {}});
      container = value;
      containerNamed = true;
    } else if (option == "--sign-cert" || option == "--sign-key" || option == "--enc-cert" ||
               option == "--enc-key") {
      if (pending.empty())
        return Usage(option + " comes after --container");
      Pending& p = pending.back();
      (option == "--sign-cert" ? p.signCert
       : option == "--sign-key" ? p.signKey
       : option == "--enc-cert" ? p.encCert
                                : p.encKey) = value;
    } else if (option == "--make") make = value;
    else if (option == "--subject") subject = value;
    else if (option == "--id") id = value;
    else if (option == "--issuer") issuer = value;
    else if (option == "--ca-out") caOut = value;
    else return Usage("unknown option " + option);
  }
  if (store.empty() || contents.serial.empty() || contents.pin.empty())
    return Usage("--store, --serial and a PIN are needed");
  if (contents.label.empty())
    contents.label = contents.serial;

  try {
    if (!make.empty()) {
      if (make != "rsa" && make != "sm2")
        return Usage("--make takes rsa or sm2");
      if (subject.empty())
        return Usage("--make needs --subject");
      if (pending.size() > 1 || (containerNamed && (!pending[0].signCert.empty() || !pending[0].encCert.empty())))
        return Usage("--make makes one container; give no certificate files");
      const KeyAlgorithm algorithm = make == "rsa" ? KeyAlgorithm::Rsa : KeyAlgorithm::Sm2;
      const Bytes caKey = GenerateKey(algorithm);
      CertRequest caRequest;
      caRequest.subjectDn = issuer;
      caRequest.ca = true;
      const Bytes caCert = IssueCertificate(caRequest, caKey);
      SoftContainerContents made;
      made.name = container;
      for (CertUsage usage : {CertUsage::Signing, CertUsage::Encryption}) {
        const Bytes key = GenerateKey(algorithm);
        CertRequest request;
        request.subjectDn = subject;
        request.usage = usage;
        if (!id.empty())
          request.textExtensions.emplace_back("1.2.156.112562.2.1.1.1", id);
        made.certs.push_back(SoftCertContents{usage, IssueCertificate(request, key, caCert, caKey), key});
      }
      contents.containers.push_back(std::move(made));
      if (!caOut.empty()) {
        fs::create_directories(caOut);
        WriteFile(caOut / "ca.pem", ToPem(caCert, "CERTIFICATE"));
        WriteFile(caOut / "ca.cer", std::string(caCert.begin(), caCert.end()));
        WriteFile(caOut / "ca.key", ToPem(caKey, "PRIVATE KEY"));
        fs::permissions(caOut / "ca.key", fs::perms::owner_read | fs::perms::owner_write);
      }
    } else {
      if (pending.empty())
        return Usage("give --container with certificate files, or --make");
      for (const Pending& p : pending) {
        SoftContainerContents c;
        c.name = p.name;
        for (const auto& [usage, certFile, keyFile] :
             {std::tuple{CertUsage::Signing, p.signCert, p.signKey},
              std::tuple{CertUsage::Encryption, p.encCert, p.encKey}}) {
          if (certFile.empty()) {
            if (!keyFile.empty())
              return Usage("a key without its certificate in container " + p.name);
            continue;
          }
          std::optional<Bytes> cert = ReadFile(certFile);
          std::optional<Bytes> key = keyFile.empty() ? Bytes{} : ReadFile(keyFile);
          if (!cert || !key) {
            std::fprintf(stderr, "catoken-make: cannot read %s\n", (!cert ? certFile : keyFile).c_str());
            return 1;
          }
          c.certs.push_back(SoftCertContents{usage, std::move(*cert), std::move(*key)});
        }
        contents.containers.push_back(std::move(c));
      }
    }
    WriteSoftToken(store, contents);
  } catch (const std::exception& error) {
    WipeSecret(contents.pin);
    std::fprintf(stderr, "catoken-make: %s\n", error.what());
    return 1;
  }
  WipeSecret(contents.pin);
  std::printf("token %s written into %s\n", contents.serial.c_str(), store.string().c_str());
  return 0;
}
