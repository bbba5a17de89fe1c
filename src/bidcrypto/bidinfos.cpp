/*
 * Creates and loads BIDINFO manifests and adds the part and share entries to them. The encrypted
 * load parses the text that ReadEncryptedXml returns.
 */
#include "bidcrypto/bidinfos.h"

#include "bidcrypto/manifestfile.h"
#include "core/files.h"

#include <system_error>

namespace corvane::bidcrypto {

namespace fs = std::filesystem;

XMLBIDINFO NewBIDINFO() { return model::NewDocument<XMLBIDINFO>(); }

XMLBIDINFO LoadBIDINFO(const fs::path& file) { return model::LoadRoot<XMLBIDINFO>(file); }

XMLBIDINFO LoadBIDINFO(const fs::path& encFile, const Key& manifestKey)
{
  return model::ParseRoot<XMLBIDINFO>(ReadEncryptedXml(encFile, manifestKey));
}

XMLFILES AddPartFile(const XMLENCFILES& files, const fs::path& part, std::string_view sign)
{
  // Checked before files.Add(), so a missing part throws while the manifest still has no entry for
  // it.
  const std::int64_t size = FileSizeByName(part);
  if (size < 0)
    throw std::system_error(ENOENT, std::generic_category(), "no part \"" + part.string() + "\"");
  const std::string date = FileDateText(part);
  XMLFILES f = files.Add();
  f.setSIZE(std::to_string(size));
  f.setDATE(date);
  f.setSIGN(sign);
  f.setText(part.filename().string());
  return f;
}

void AddShare(const XMLSPLITE& splite, int xh, std::string_view share, std::string_view enveloped,
              std::string_view keyUser)
{
  // Each call adds one DECK and then one ENCK, which keeps the two kinds alternating; equal XH and
  // KEYUSER values tie the pair together.
  const XMLDECK d = splite.DECK().Add();
  d.setXH(xh);
  d.setVALUE(share);
  d.setKEYUSER(keyUser);
  const XMLENCK e = splite.ENCK().Add();
  e.setXH(xh);
  e.setVALUE(enveloped);
  e.setKEYUSER(keyUser);
}

} // namespace corvane::bidcrypto
