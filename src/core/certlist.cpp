/*
 * Splits certificate lists and holds the state of one dialog choice. show() resets the previous
 * answer and builds the rows, confirm() maps a row back to its whole entry, and close() drops the
 * list but keeps the answer. confirm() therefore has to come before close(), after which no row
 * matches.
 */
#include "core/certlist.h"

namespace corvane {

std::vector<std::string> SplitCertList(std::string_view list)
{
  std::vector<std::string> elements;
  if (list.empty())
    return elements;
  constexpr std::string_view sep = "&&&";
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = list.find(sep, start);
    if (at == std::string_view::npos) {
      // After a closing separator `start` equals the list's size, which substr accepts, giving the
      // empty last element.
      elements.emplace_back(list.substr(start));
      return elements;
    }
    elements.emplace_back(list.substr(start, at - start));
    start = at + sep.size();
  }
}

std::string CertEntryDisplay(std::string_view entry)
{
  const std::size_t at = entry.find("||");
  return at == std::string_view::npos ? std::string() : std::string(entry.substr(0, at));
}

std::string CertEntryIdentifier(std::string_view entry)
{
  const std::size_t at = entry.find("||");
  return at == std::string_view::npos ? std::string() : std::string(entry.substr(at + 2));
}

void WipeSecret(std::string& secret)
{
  if (!secret.empty()) {
    // volatile stores are not removed by the optimiser even though the bytes die next.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
      p[i] = 0;
  }
  secret.clear();
}

CertChoice::~CertChoice() { WipeSecret(password_); }

void CertChoice::show(std::string_view userCertstrs)
{
  button_ = NothingPressed;
  certId_.clear();
  WipeSecret(password_);
  elements_ = SplitCertList(userCertstrs);
  rows_.clear();
  rowElement_.clear();
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i].empty())
      continue;
    rows_.push_back(CertEntryDisplay(elements_[i]));
    // Row and element numbers differ once an empty element is skipped: "A||c1&&&&&&B||c2" has
    // elements 0 to 2, and row 1 stands for element 2.
    rowElement_.push_back(i);
  }
}

void CertChoice::confirm(int row, std::string& password)
{
  button_ = OkPressed;
  if (row >= 0 && static_cast<std::size_t>(row) < rowElement_.size()) {
    certId_ = elements_.at(rowElement_[static_cast<std::size_t>(row)]);
    WipeSecret(password_);
    password_ = password;
  }
  WipeSecret(password);
}

void CertChoice::close()
{
  elements_.clear();
  rows_.clear();
  rowElement_.clear();
}

} // namespace corvane
