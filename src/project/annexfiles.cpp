#include "project/annexfiles.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "core/files.h"
#include "core/workpath.h"

namespace corvane::project {

namespace {

using model::XMLANNEX;
using model::XMLFILE_;

bool Listed(const XMLANNEX& annex, std::string_view WJM, std::int32_t WJLB)
{
  for (XMLFILE_ f : annex)
    if (f.WJM() == WJM && f.WJLB() == WJLB)
      return true;
  return false;
}

void AppendFile(const XMLANNEX& annex, std::string_view WJM, std::string_view NRMC, std::int32_t WJLB,
                std::string_view BXH)
{
  XMLFILE_ f = annex.Add();
  f.setWJLB(WJLB);
  f.setNRMC(NRMC);
  f.setWJM(WJM);
  f.setBXH(BXH);
}

// The names and kinds the list holds while it is rebuilt, so that each addition tests for a
// duplicate without a walk of the whole list.
class Listing {
public:
  explicit Listing(const XMLANNEX& annex) : annex_(annex)
  {
    for (XMLFILE_ f : annex)
      keys_.insert(Key(f.WJM(), f.WJLB()));
  }

  // AddAnnexFile for the rebuild. An empty name is no file: a posted item whose file was never
  // chosen lists nothing, for a FILE without a name would fail the next pack of the work
  // folder (the items listed without an existence test, documents and client files, meet it).
  void add(std::string_view WJM, std::string_view NRMC, std::int32_t WJLB, std::string_view BXH)
  {
    if (WJM.empty() || !keys_.insert(Key(WJM, WJLB)).second)
      return;
    AppendFile(annex_, WJM, NRMC, WJLB, BXH);
  }

private:
  static std::string Key(std::string_view WJM, std::int32_t WJLB)
  {
    std::string key(WJM);
    key += '\0';
    key += std::to_string(WJLB);
    return key;
  }

  const XMLANNEX& annex_;
  std::unordered_set<std::string> keys_;
};

std::string UpperMD5(const std::filesystem::path& file)
{
  std::string md5 = FileMD5(file);
  std::transform(md5.begin(), md5.end(), md5.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return md5;
}

bool Exists(const std::filesystem::path& workDir, std::string_view name)
{
  return FindWorkFile(workDir, name).has_value();
}

// The kinds the rebuild makes afresh from the project and the work folder.
bool Regenerated(std::int32_t kind)
{
  switch (kind) {
  case model::FileKind::ContentFile:
  case model::FileKind::PostedDocument:
  case model::FileKind::BillOfQuantities:
  case model::FileKind::ConvertedFile:
  case model::FileKind::ListConfiguration:
  case model::FileKind::SealedPdf:
  case model::FileKind::SourceClientFile:
  case model::FileKind::BidListFile:
    return true;
  default:
    return false;
  }
}

// The files the posted entries of one content name; returns whether the content's own NR is
// superseded by them.
bool ListPostedFiles(const model::XMLCONTENT& content, const std::string& name, Listing& listing,
                     const std::filesystem::path& workDir)
{
  bool added = false;
  for (model::XMLPOST post : content.POSTDATA()) {
    for (model::XMLXXNR item : post.XXNRS()) {
      const std::string kind = item.NRLB();
      if (kind == "1" || kind == "3") {
        const std::string nrz = item.NRZ();
        if (Exists(workDir, nrz))
          listing.add(nrz, item.NRMC(), model::FileKind::ContentFile, "");
        added = true;
      } else if (kind == "6" || kind == "7" || kind == "8" || kind == "10") {
        listing.add(item.NRZ(), name, model::FileKind::PostedDocument, "");
        added = true;
      } else if (kind == "2") {
        for (model::XMLROW row : item.ROWDATA())
          for (model::XMLCELL cell : row) {
            if (!cell.raw().child("MZDZS"))
              continue;
            model::TextList files = cell.MZDZS().MZDZ();
            for (int i = 0; i < files.Count(); ++i) {
              const std::string file = files[i];
              if (Exists(workDir, file))
                listing.add(file, name + "cell" + std::to_string(i), model::FileKind::ContentFile, "");
            }
          }
        added = true;
      } else if (kind == "17") {
        listing.add(item.NRZ(), "源客户端文件", model::FileKind::SourceClientFile, post.BBH());
        added = true;
      } else if (kind == "18") {
        const std::string pzwj = item.PZWJ();
        if (Exists(workDir, pzwj)) {
          listing.add(pzwj, "投标清单文件", model::FileKind::BidListFile, "");
          added = true;
        }
        const std::string nrz = item.NRZ();
        if (Exists(workDir, nrz)) {
          listing.add(nrz, "源客户端文件", model::FileKind::SourceClientFile, post.BBH());
          added = true;
        }
      }
      if (kind == "7") {
        const std::string pzwj = item.PZWJ();
        if (Exists(workDir, pzwj))
          listing.add(pzwj, "清单配置文件", model::FileKind::ListConfiguration, "");
      }
      const std::string zhwj = item.ZHWJ();
      if (!zhwj.empty() && Exists(workDir, zhwj))
        listing.add(zhwj, item.NRMC(), model::FileKind::ConvertedFile, "");
    }
    // The converted file of the whole entry, which the bid document generation takes in place
    // of the items: unlisted, it would be left out of the project file at the next save. Read
    // without creating the element, which most entries do not have.
    const std::string whole = model::detail::ElementText(post.raw().child("ZZHWJ"));
    if (!whole.empty() && Exists(workDir, whole))
      listing.add(whole, name, model::FileKind::ConvertedFile, "");
  }
  return added;
}

} // namespace

bool AddAnnexFile(const XMLANNEX& annex, std::string_view WJM, std::string_view NRMC, std::int32_t WJLB,
                  std::string_view BXH)
{
  if (Listed(annex, WJM, WJLB))
    return false;
  AppendFile(annex, WJM, NRMC, WJLB, BXH);
  return true;
}

bool AddAnnexFileWithMd5(const XMLANNEX& annex, const std::filesystem::path& workDir, std::string_view WJM,
                         std::string_view NRMC, std::int32_t WJLB)
{
  if (Listed(annex, WJM, WJLB))
    return false;
  std::optional<std::filesystem::path> file = FindWorkFile(workDir, WJM);
  if (!file)
    throw std::system_error(ENOENT, std::generic_category(), "Cannot open file \"" + std::string(WJM) + "\"");
  const std::string md5 = UpperMD5(*file); // before the FILE is added: a failed read adds nothing
  XMLFILE_ f = annex.Add();
  f.setWJLB(WJLB);
  f.setNRMC(NRMC);
  f.setWJM(WJM);
  f.setQMSJ(md5);
  return true;
}

std::string BuildAnnexXml(const model::XMLPROJECT& project, const XMLANNEX& annex,
                          const std::filesystem::path& workDir)
{
  for (int i = annex.Count() - 1; i >= 0; --i)
    if (Regenerated(annex[i].WJLB()))
      annex.Delete(i);

  Listing listing(annex);
  if (Exists(workDir, "gclqd.xml"))
    listing.add("gclqd.xml", "gclqd", model::FileKind::BillOfQuantities, "");

  for (model::XMLPTIME item : project.PRODUCTS())
    for (model::XMLTRADEMARK mark : item.TRADEMARKS())
      for (model::XMLMODEL m : mark.MODELS()) {
        const std::string picture = m.CPTP();
        if (Exists(workDir, picture))
          listing.add(picture, m.CPMC(), model::FileKind::ContentFile, "");
      }

  for (model::XMLDIRECTORY directory : project.DIRECTORIES())
    for (model::XMLCONTENT content : directory.CONTENTS()) {
      if (content.POSTDATA().Count() == 0)
        continue;
      std::string name = content.NRMC();
      if (name.empty())
        name = directory.ZLMC();
      if (!ListPostedFiles(content, name, listing, workDir)) {
        const std::string nr = content.NR();
        if (!nr.empty() && Exists(workDir, nr))
          listing.add(nr, name, model::FileKind::ContentFile, "");
      }
    }

  for (int i = annex.Count() - 1; i >= 0; --i) {
    XMLFILE_ f = annex[i];
    if (std::optional<std::filesystem::path> file = f.ExistingPath(workDir))
      f.setQMSJ(UpperMD5(*file));
  }
  return annex.Xml();
}

} // namespace corvane::project
