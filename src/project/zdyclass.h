#pragma once
// Values hung on items of the user interface: a currency on an item of a currency choice list,
// a package on a row of the package-selection list. Stored as item data (QVariant) by the Qt
// side.

#include <string>
#include <string_view>
#include <vector>

#include "model/packages.h"

namespace corvane::project {

// A currency of a multi-currency column: its code BZDM and name BZMC.
class TObjDBZ {
public:
  TObjDBZ() = default;
  TObjDBZ(std::string_view ABZDM, std::string_view ABZMC) : FBZDM(ABZDM), FBZMC(ABZMC) {}

  const std::string& BZDM() const { return FBZDM; }
  void setBZDM(std::string_view v) { FBZDM = v; }
  const std::string& BZMC() const { return FBZMC; }
  void setBZMC(std::string_view v) { FBZMC = v; }

private:
  std::string FBZDM;
  std::string FBZMC;
};

// A package of the package-selection list. The handle shares the project's document, so the
// element stays valid while the object lives.
class TCheckPkg {
public:
  TCheckPkg() = default;
  explicit TCheckPkg(model::XMLPACKAGE _ixmlpkg) : Fixmlpkg(std::move(_ixmlpkg)) {}

  const model::XMLPACKAGE& ixmlpkg() const { return Fixmlpkg; }
  void setIxmlpkg(model::XMLPACKAGE v) { Fixmlpkg = std::move(v); }

  // Appends one line per CATALOG of the package's CATALOGS, in order: PMMC, GG, SL and BZ
  // separated by tabs. Nothing for a package without catalog items (or without a package).
  void AddPmsToList(std::vector<std::string>& pmlist) const;

private:
  model::XMLPACKAGE Fixmlpkg;
};

} // namespace corvane::project
