#pragma once
// The manifest of an encrypted bid package, root BIDINFO: the encrypted parts with their
// sizes, dates and digests or signatures, the bid key and its shares, and the supplier's and
// project's numbers. Bound with the model's engine (model/xmlbind.h): reading a missing value
// creates it, so a writer sets the values in the element order below and reads nothing it
// does not mean to write.
//
//   BIDINFO
//     ENCFILES (NAME, never set)  FILES* (SIZE, DATE, SIGN; text: the part's file name)
//     KEYS                        SPLITE (DECK, ENCK alternating: XH, VALUE, KEYUSER), CODE
//     GYSID GYSCAID XMBH PUBKEY CERTSN ORGTYPE
//     DLJGCAID (declared, never written)

#include "model/xmlbind.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "bidcrypto/bidencdec.h"

namespace corvane::bidcrypto {

using model::Node;

// One encrypted part.
class XMLFILES : public Node {
  CORVANE_ELEMENT(XMLFILES, "FILES")
  CORVANE_ATTR(SIZE) // the encrypted part's size in bytes, a decimal integer
  CORVANE_ATTR(DATE) // the part file's last write, local, "yyyy-mm-dd HH:nn:ss:zzz"
  CORVANE_ATTR(SIGN) // the part's digest or signature, possibly empty
  // The element's own text: the part's file name without folder.
  std::string Text() const { return model::detail::ElementText(raw()); }
  void setText(std::string_view name) const { model::detail::SetElementText(raw(), name); }
};

class XMLENCFILES : public model::Collection<XMLFILES> {
  CORVANE_COLLECTION(XMLENCFILES, "ENCFILES", "FILES")
  CORVANE_ATTR(NAME)
};

// A key share (DECK) or the same share enveloped for its recipient (ENCK).
class XMLDECK : public Node {
  CORVANE_ELEMENT(XMLDECK, "DECK")
  CORVANE_ATTR_INT(XH)  // the share's number, 1 to 3
  CORVANE_ATTR(VALUE)   // 32 upper-case hexadecimal digits
  CORVANE_ATTR(KEYUSER) // "SERVER", "DLJG", "GYS" or "NO"
};
class XMLENCK : public Node {
  CORVANE_ELEMENT(XMLENCK, "ENCK")
  CORVANE_ATTR_INT(XH)
  CORVANE_ATTR(VALUE) // the envelope without CR and LF, or the plain share
  CORVANE_ATTR(KEYUSER)
};
using XMLDECKList = model::HostedList<XMLDECK>;
using XMLENCKList = model::HostedList<XMLENCK>;

// The shares: DECK and ENCK lie side by side, added alternately.
class XMLSPLITE : public Node {
  CORVANE_ELEMENT(XMLSPLITE, "SPLITE")
  CORVANE_HOSTED(XMLDECK, DECK)
  CORVANE_HOSTED(XMLENCK, ENCK)
};

class XMLKEYS : public Node {
  CORVANE_ELEMENT(XMLKEYS, "KEYS")
  CORVANE_CHILD(XMLSPLITE, SPLITE)
  CORVANE_TEXT(CODE) // the bid key text
};

class XMLBIDINFO : public Node {
  CORVANE_ELEMENT(XMLBIDINFO, "BIDINFO")
  CORVANE_CHILD(XMLENCFILES, ENCFILES)
  CORVANE_CHILD(XMLKEYS, KEYS)
  CORVANE_TEXT(GYSID)    // the supplier's number
  CORVANE_TEXT(GYSCAID)  // the supplier's certificate identifier
  CORVANE_TEXT(XMBH)     // the project's number
  CORVANE_TEXT(PUBKEY)   // the supplier's encryption certificate (keys from Corvane)
  CORVANE_TEXT(CERTSN)   // its serial number
  CORVANE_TEXT(ORGTYPE)  // its holder's organisation type
  CORVANE_TEXT(DLJGCAID) // never written
};

// A new document with an empty BIDINFO root.
XMLBIDINFO NewBIDINFO();
// A plain manifest file (model::XmlLoadError, model::RootMismatchError).
XMLBIDINFO LoadBIDINFO(const std::filesystem::path& file);
// A manifest file of a package, encrypted with `manifestKey` (see manifestfile.h for the
// failures).
XMLBIDINFO LoadBIDINFO(const std::filesystem::path& encFile, const Key& manifestKey);

// Adds a FILES for the part file: SIZE its size, DATE its last write, SIGN `sign`, its name.
XMLFILES AddPartFile(const XMLENCFILES& files, const std::filesystem::path& part, std::string_view sign);

// Adds DECK and ENCK number `xh`, in that order, with their values and the recipient.
void AddShare(const XMLSPLITE& splite, int xh, std::string_view share, std::string_view enveloped,
              std::string_view keyUser);

} // namespace corvane::bidcrypto
