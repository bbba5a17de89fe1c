/*
 * Turns a bid file into a package: encrypted parts, then an encrypted manifest, then an encrypted
 * digest. The cut fills the part names and their MD5s, which are matched by index when the
 * manifest lists them. The bid key travels in the manifest's CODE, so the manifest key alone opens
 * the whole package.
 */
#include "keyedpipeline.h"

#include "bidcrypto/bidinfos.h"
#include "bidcrypto/binmdigest.h"
#include "bidcrypto/manifestfile.h"

namespace corvane::testing {

using namespace corvane::bidcrypto;

PipelineRun RunKeyedPipeline(const std::filesystem::path& bidFile, const std::filesystem::path& folder,
                             std::int64_t partSize, const Key& manifestKey, const std::function<void()>& partsDone)
{
  PipelineRun run;
  run.keyText = NewKeyText();
  CutDigests digests;
  run.parts = CutAndEncryptFile(bidFile, folder, partSize, run.partNames, run.keyText, &digests);
  // A failed cut ends the run before the callback, the manifest and the digest.
  if (run.parts <= 0)
    return run;
  run.md5 = digests.fileMd5;
  if (partsDone)
    partsDone();

  const XMLBIDINFO info = NewBIDINFO();
  const XMLENCFILES files = info.ENCFILES();
  for (std::size_t i = 0; i < run.partNames.size(); ++i)
    AddPartFile(files, run.partNames[i], digests.partMd5[i]);
  const XMLKEYS keys = info.KEYS();
  const KeyShares shares = SplitKey(HexToKey(run.keyText));
  static const char* const users[] = {"SERVER", "DLJG", "GYS"};
  // Share numbers start at 1, so i = 0 stores share 1 for SERVER; both values of a pair hold the
  // same text.
  for (int i = 0; i < 3; ++i)
    AddShare(keys.SPLITE(), i + 1, shares.shares[static_cast<std::size_t>(i)], shares.shares[static_cast<std::size_t>(i)], users[i]);
  keys.setCODE(run.keyText);
  info.setGYSID("GYS0001");
  info.setGYSCAID("CA-0001");
  info.setXMBH("HNZC2026-0158");
  info.setPUBKEY("MIIBCgKCAQEA");
  info.setCERTSN("0A1B2C3D");
  info.setORGTYPE("1");
  SaveEncryptedXml(info, folder / "bidinfo.enc", manifestKey);

  const XMLMDIGEST digest = NewMDIGEST();
  digest.setXMBH("HNZC2026-0158");
  digest.setGYSBH("GYS0001");
  digest.setMD5VALUE(run.md5);
  digest.setDATATIMESTAMP(DateTimeStampText());
  digest.setKHDVERSION("1.0.0.0");
  SaveEncryptedXml(digest, folder / "BinMDigest.xml.enc", manifestKey);
  return run;
}

} // namespace corvane::testing
