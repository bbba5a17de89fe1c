#pragma once
// The subtrees of PROJECT that describe what is tendered and who bids: the BD list, the
// packages, the package-level lists PMCSDY and POSTPMXYWJ, the product catalogue, the supplier
// units, POSTFBXXS and the required client version.
//
// The classes below carry their tags and collection kinds so that XMLPROJECT hands them out
// typed; the properties of their elements are declared here as the element classes grow.

#include "model/xmlbind.h"

namespace corvane::model {

class XMLPROJECT_BDS_BD : public Node {
  CORVANE_ELEMENT(XMLPROJECT_BDS_BD, "BD")
};

class XMLPROJECT_BDS : public Collection<XMLPROJECT_BDS_BD> {
  CORVANE_COLLECTION(XMLPROJECT_BDS, "BDS", "BD")
};

class XMLPACKAGE : public Node {
  CORVANE_ELEMENT(XMLPACKAGE, "PACKAGE")
};

class XMLPACKAGES : public Collection<XMLPACKAGE> {
  CORVANE_COLLECTION(XMLPACKAGES, "PACKAGES", "PACKAGE")
};

class XMLPROJECT_PMCSDY : public Node {
  CORVANE_ELEMENT(XMLPROJECT_PMCSDY, "PMCSDY")
};
using XMLPROJECT_PMCSDYList = HostedList<XMLPROJECT_PMCSDY>;

class XMLPROJECT_POSTPMXYWJ : public Node {
  CORVANE_ELEMENT(XMLPROJECT_POSTPMXYWJ, "POSTPMXYWJ")
};
using XMLPROJECT_POSTPMXYWJList = HostedList<XMLPROJECT_POSTPMXYWJ>;

class XMLPTIME : public Node {
  CORVANE_ELEMENT(XMLPTIME, "PTIME")
};

class XMLPRODUCTS : public Collection<XMLPTIME> {
  CORVANE_COLLECTION(XMLPRODUCTS, "PRODUCTS", "PTIME")
};

class XMLXYZBGH : public Node {
  CORVANE_ELEMENT(XMLXYZBGH, "XYZBGH")
};

class XMLXYZBGHS : public Collection<XMLXYZBGH> {
  CORVANE_COLLECTION(XMLXYZBGHS, "XYZBGHS", "XYZBGH")
};

class XMLPROJECT_POSTFBXXS_POSTFBXX : public Node {
  CORVANE_ELEMENT(XMLPROJECT_POSTFBXXS_POSTFBXX, "POSTFBXX")
};

class XMLPROJECT_POSTFBXXS : public Collection<XMLPROJECT_POSTFBXXS_POSTFBXX> {
  CORVANE_COLLECTION(XMLPROJECT_POSTFBXXS, "POSTFBXXS", "POSTFBXX")
};

class XMLPROJECT_VERSION : public Node {
  CORVANE_ELEMENT(XMLPROJECT_VERSION, "VERSION")
};

} // namespace corvane::model
