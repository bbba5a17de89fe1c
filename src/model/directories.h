#pragma once
// The section tree of the bid under PROJECT's DIRECTORIES: DIRECTORY elements, each with its
// CONTENTS. The classes carry their tags and collection kinds so that XMLPROJECT hands them out
// typed; the properties of their elements are declared here as the element classes grow.

#include "model/xmlbind.h"

namespace corvane::model {

class XMLDIRECTORY : public Node {
  CORVANE_ELEMENT(XMLDIRECTORY, "DIRECTORY")
};

class XMLDIRECTORIES : public Collection<XMLDIRECTORY> {
  CORVANE_COLLECTION(XMLDIRECTORIES, "DIRECTORIES", "DIRECTORY")
};

} // namespace corvane::model
