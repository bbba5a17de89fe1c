/*
 * Maps typed model objects onto a pugixml tree, from raw bytes to a saved file. Loading decodes
 * the bytes to UTF-8 and parses them into a shared Document, and BindRoot checks the root before
 * handing out a Bound, a node paired with its document. Reads and writes then go straight to the
 * tree, and reading an absent element or attribute creates it. List access goes through cursors
 * stored in the Document, so code that adds or removes list elements must keep them in step.
 * Saving writes the root's subtree alone.
 */
#include "model/xmlbind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <sstream>

#include "core/encoding.h"
#include "core/log4me.h"
#include "core/strictint.h"
#include "core/textfile.h"

namespace corvane::model {

namespace detail {

namespace {

bool IsText(const pugi::xml_node& n)
{
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

std::string NotSingleTextNodeMessage(pugi::xml_node element)
{
  return std::string("Element \"") + element.name() + "\" does not contain a single text node";
}

// The single text or CDATA child of a value element, given one when it has no child at all.
pugi::xml_node SingleTextNode(pugi::xml_node element)
{
  pugi::xml_node first = element.first_child();
  // Even a read may therefore change the tree: <A/> gains an empty text node, which gives a later
  // write a node to fill.
  if (!first)
    return element.append_child(pugi::node_pcdata);
  // First equal to last proves there is exactly one child. A comment beside the text is kept by
  // the parse options, so it makes this fail too.
  if (first == element.last_child() && IsText(first))
    return first;
  throw NotSingleTextNodeError(NotSingleTextNodeMessage(element));
}

// Counts child nodes of every kind, comments and text included, because insert positions are
// measured that way.
int ChildCount(pugi::xml_node host)
{
  int n = 0;
  for (pugi::xml_node c = host.first_child(); c; c = c.next_sibling())
    ++n;
  return n;
}

// What a value of `name` is stored as: the text as XML 1.0 can carry it, so that every
// reader opens what the model saves. What had to change is logged, once per value.
std::string StoredText(const char* name, std::string_view text)
{
  bool changed = false;
  std::string value = XmlSafeText(text, &changed);
  if (changed)
    LogInfo(std::string("model: the value of ") + name +
            " held text XML cannot carry; ill-formed UTF-8 became U+FFFD and control characters were dropped");
  return value;
}

[[noreturn]] void ThrowIndex(int index, int count)
{
  throw ListIndexError("List index out of bounds (" + std::to_string(index) + "), " +
                       std::to_string(count) + " items");
}

} // namespace

std::string ElementText(pugi::xml_node element)
{
  if (!element)
    return {};
  return SingleTextNode(element).value();
}

void SetElementText(pugi::xml_node element, std::string_view text)
{
  if (!element)
    return;
  pugi::xml_node node = SingleTextNode(element);
  std::string value = StoredText(element.name(), text);
  // A CDATA section cannot hold "]]>": pugixml would split it into two sections and the next
  // read would no longer find a single text node. A plain text node holds any text.
  if (node.type() == pugi::node_cdata && value.find("]]>") != std::string::npos) {
    // The plain node goes in before the CDATA node is removed, since the CDATA node marks the
    // place.
    pugi::xml_node plain = element.insert_child_before(pugi::node_pcdata, node);
    element.remove_child(node);
    node = plain;
  }
  node.set_value(value.c_str());
}

// Empty text is an error unless the caller gives a value for it; text that is not empty but not a
// number throws even when ifEmpty is set.
std::int32_t ToInteger(const std::string& text, std::optional<std::int32_t> ifEmpty, const char* name)
{
  if (text.empty()) {
    if (ifEmpty)
      return *ifEmpty;
    throw ConversionError(std::string("\"\" is not a valid integer value (") + name + ")");
  }
  if (auto v = ParseStrictInt(text))
    return *v;
  throw ConversionError("\"" + text + "\" is not a valid integer value (" + name + ")");
}

// Finds the remembered state for one list, identified by host element and tag. Tags are compared
// by pointer first and then by content, because equal names may sit at different addresses. The
// tag pointer is stored as given, so it must outlive the slot.
ListCursor& Document::cursor(pugi::xml_node host, const char* tag)
{
  for (ListCursor& c : cursors_)
    if (c.host == host && c.tag && (c.tag == tag || std::strcmp(c.tag, tag) == 0))
      return c;
  // No slot matches, so the next one in rotation is overwritten. The list it served loses only its
  // shortcut and is walked afresh next time, but a reference still held to that slot now describes
  // another list.
  ListCursor& c = cursors_[nextCursor_];
  nextCursor_ = (nextCursor_ + 1) % kCursors;
  c = ListCursor{host, tag, -1, -1, pugi::xml_node()};
  return c;
}

void Document::forget(pugi::xml_node host, const char* tag)
{
  for (ListCursor& c : cursors_)
    if (c.host == host && c.tag && (c.tag == tag || std::strcmp(c.tag, tag) == 0)) {
      // A count of -1 means not counted yet and an index of -1 means no known position, so the
      // next access walks the list again.
      c.count = -1;
      c.index = -1;
      c.at = pugi::xml_node();
    }
}

ListCursor* Items::cursor() const
{
  if (!host_.doc || !host_.node)
    return nullptr;
  return &host_.doc->cursor(host_.node, tag_);
}

int Items::count() const
{
  ListCursor* c = cursor();
  if (!c)
    return 0;
  if (c->count < 0) {
    // Counts matching siblings once and remembers the result; add, insert and bury adjust it
    // afterwards, so repeated calls need no walk.
    int n = 0;
    for (pugi::xml_node i = host_.node.child(tag_); i; i = i.next_sibling(tag_))
      ++n;
    c->count = n;
  }
  return c->count;
}

Bound Items::item(int index) const
{
  ListCursor* c = cursor();
  if (!c || index < 0)
    ThrowIndex(index, count());
  // A known count rejects a bad index at once. While the count is unknown, the walk below finds
  // the end by itself.
  if (c->count >= 0 && index >= c->count)
    ThrowIndex(index, c->count);
  // Start from whichever known item is nearest: the first, the cursor's or the last.
  pugi::xml_node at;
  // With 10 items, the cursor at 6 and index 8 wanted, the first item is 8 steps away, the cursor
  // 2 and the last 1, so the walk starts at item 9 and goes back one.
  int atIndex = 0;
  int distance = index;
  if (c->index >= 0 && std::abs(index - c->index) < distance) {
    at = c->at;
    atIndex = c->index;
    distance = std::abs(index - c->index);
  }
  if (c->count > 0 && c->count - 1 - index < distance) {
    at = host_.node.last_child();
    // The host's last child may carry another tag or be a comment; the last item is then the
    // nearest earlier sibling with this tag.
    if (std::strcmp(at.name(), tag_) != 0)
      at = at.previous_sibling(tag_);
    atIndex = c->count - 1;
  }
  if (!at) {
    at = host_.node.child(tag_);
    atIndex = 0;
  }
  while (at && atIndex < index) {
    at = at.next_sibling(tag_);
    ++atIndex;
  }
  while (at && atIndex > index) {
    at = at.previous_sibling(tag_);
    --atIndex;
  }
  if (!at) { // walked past the last item from the first or the cursor: now the count is known
    c->count = atIndex;
    ThrowIndex(index, atIndex);
  }
  // Remembering the item found makes a loop over rising or falling indexes cost one step per call.
  c->index = index;
  c->at = at;
  return Bound{host_.doc, at};
}

Bound Items::add() const
{
  pugi::xml_node host = host_.node;
  pugi::xml_node made = host.append_child(tag_);
  if (ListCursor* c = cursor(); c && c->count >= 0)
    ++c->count; // appended after every item: the cursor's index still holds
  return Bound{host_.doc, made};
}

// The position counts all child nodes of the host, not just items of this tag. With children
// comment, A, A, position 1 lands before the first A, and position 3 appends.
Bound Items::insert(int position) const
{
  if (!host_.node)
    return Bound{host_.doc, pugi::xml_node()};
  const int children = ChildCount(host_.node);
  if (position < 0 || position > children)
    ThrowIndex(position, children);
  pugi::xml_node host = host_.node;
  pugi::xml_node before = host.first_child();
  for (int i = 0; i < position; ++i)
    before = before.next_sibling();
  pugi::xml_node made = before ? host.insert_child_before(tag_, before) : host.append_child(tag_);
  if (ListCursor* c = cursor()) {
    if (c->count >= 0)
      ++c->count;
    c->index = -1; // the new item's index is not known without a walk
    c->at = pugi::xml_node();
  }
  return Bound{host_.doc, made};
}

void Items::erase(int index) const
{
  // item() throws for a bad index and otherwise leaves the cursor on the node, so bury can shift
  // the cursor without a search.
  bury(item(index).node);
}

// Returns the index the target had, or -1 when it is null, has another parent or carries another
// tag; nothing changes in that case.
int Items::remove(const pugi::xml_node& target) const
{
  if (!target || target.parent() != host_.node || std::strcmp(target.name(), tag_) != 0)
    return -1;
  ListCursor* c = cursor();
  int index = 0;
  if (c && c->index >= 0 && c->at == target) {
    index = c->index;
  } else {
    for (pugi::xml_node i = host_.node.child(tag_); i != target; i = i.next_sibling(tag_))
      ++index;
    if (c) {
      // Placing the cursor on the target first lets bury move it to a neighbour instead of
      // dropping the position.
      c->index = index;
      c->at = target;
    }
  }
  bury(target);
  return index;
}

void Items::clear() const
{
  // Each bury takes the first match out of the host, so the search ends when none is left.
  while (pugi::xml_node c = host_.node.child(tag_))
    bury(c);
}

void Items::bury(pugi::xml_node item) const
{
  // The cursor moves off the item first: to the item before it, else to the one after it,
  // which takes its index.
  if (ListCursor* c = cursor()) {
    if (c->count >= 0)
      --c->count;
    if (c->index >= 0 && c->at != item) {
      c->index = -1; // not the cursor's item: where it stands after the removal is not known
      c->at = pugi::xml_node();
    } else if (c->index >= 0) {
      if (pugi::xml_node before = item.previous_sibling(tag_)) {
        // Removing item 4 leaves the cursor on item 3. Removing item 0 has no item before it, so
        // the next one becomes item 0 and the index stays.
        c->at = before;
        --c->index;
      } else {
        c->at = item.next_sibling(tag_);
        if (!c->at)
          c->index = -1;
      }
    }
  }
  // The element moves, it is not freed: a handle that still points at it stays valid.
  Document& d = *host_.doc;
  // The holder is created at the first removal, as a sibling after the root. document_element
  // still finds the root first, and a save of the root leaves the holder out.
  if (!d.removed)
    d.removed = d.doc.append_child("corvane-removed-items");
  d.removed.append_move(item);
}

} // namespace detail

std::string Node::NodeName() const
{
  return node_.name();
}

std::string Node::Xml() const
{
  if (!node_)
    return {};
  return XmlNodeText(node_, false);
}

detail::Bound Node::child(const char* tag) const
{
  if (!node_)
    return detail::Bound{doc_, pugi::xml_node()};
  // Handles are light references, so editing through this copy changes the tree although the
  // method is const.
  pugi::xml_node self = node_;
  pugi::xml_node c = self.child(tag);
  if (!c) {
    c = self.append_child(tag);
    // The append bypasses Items::add, so a remembered count for this tag would otherwise be one
    // too low.
    if (doc_)
      doc_->forget(self, tag); // a list of this tag in this element has one item more
  }
  return detail::Bound{doc_, c};
}

pugi::xml_node Node::valueElement(const char* tag) const
{
  return child(tag).node;
}

std::string Node::textValue(const char* tag) const
{
  return detail::ElementText(valueElement(tag));
}

void Node::setTextValue(const char* tag, std::string_view value) const
{
  detail::SetElementText(valueElement(tag), value);
}

std::int32_t Node::intValue(const char* tag, std::optional<std::int32_t> ifEmpty) const
{
  // An element holding only white space is an empty element to the readers that wrote tender
  // files (they drop such text), so it takes the empty-value rule; the text itself is kept.
  std::string text = textValue(tag);
  // "  \n" counts as empty here, while " 5" goes to the strict parser with its blank still in
  // place.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    text.clear();
  return detail::ToInteger(text, ifEmpty, tag);
}

void Node::setIntValue(const char* tag, std::int32_t value) const
{
  setTextValue(tag, std::to_string(value));
}

std::string Node::attrValue(const char* name) const
{
  if (!node_)
    return {};
  pugi::xml_node self = node_;
  pugi::xml_attribute a = self.attribute(name);
  // Like elements, a missing attribute is created empty by a read, and will then appear in the
  // saved file.
  if (!a)
    a = self.append_attribute(name);
  return a.value();
}

void Node::setAttrValue(const char* name, std::string_view value) const
{
  if (!node_)
    return;
  pugi::xml_node self = node_;
  pugi::xml_attribute a = self.attribute(name);
  if (!a)
    a = self.append_attribute(name);
  a.set_value(detail::StoredText(name, value).c_str());
}

std::int32_t Node::intAttr(const char* name, std::optional<std::int32_t> ifEmpty) const
{
  // Unlike intValue, a value of blanks only is not treated as empty here; it goes to the strict
  // parser.
  return detail::ToInteger(attrValue(name), ifEmpty, name);
}

void Node::setIntAttr(const char* name, std::int32_t value) const
{
  setAttrValue(name, std::to_string(value));
}

std::string TextList::Items(int index) const
{
  detail::Bound b = items_.item(index);
  std::string text = detail::ElementText(b.node);
  // Whether an empty item is acceptable is set per list; with Fails, the error names the index and
  // the tag.
  if (text.empty() && emptyItem_ == EmptyItem::Fails)
    throw ConversionError(std::string("item ") + std::to_string(index) + " of " + b.node.name() +
                          " has no value");
  return text;
}

Node TextList::Add(std::string_view text) const
{
  detail::Bound b = items_.add();
  detail::SetElementText(b.node, text);
  return Node(b);
}

Node TextList::Insert(int position, std::string_view text) const
{
  detail::Bound b = items_.insert(position);
  detail::SetElementText(b.node, text);
  return Node(b);
}

// ---- documents -------------------------------------------------------------------------

namespace {

// Changes A to Z only, so the result does not depend on the locale.
std::string AsciiLower(std::string_view s)
{
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix)
{
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// The encoding named in an XML declaration at the start of 8-bit text, "" when there is none.
std::string DeclaredEncoding(std::string_view text)
{
  if (!StartsWith(text, "<?xml"))
    return {};
  const size_t end = text.find("?>");
  if (end == std::string_view::npos)
    return {};
  std::string_view decl = text.substr(0, end);
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos)
    return {};
  // Steps over the 8 letters of "encoding". From there, encoding = 'GBK' passes the blanks and the
  // equals sign, takes the single quote as the closing mark to look for, and yields "gbk".
  at += 8;
  while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
    ++at;
  if (at >= decl.size() || decl[at] != '=')
    return {};
  ++at;
  while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
    ++at;
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\''))
    return {};
  const char quote = decl[at++];
  const size_t close = decl.find(quote, at);
  if (close == std::string_view::npos)
    return {};
  return AsciiLower(decl.substr(at, close - at));
}

std::optional<std::string> Gb18030ToUtf8(std::string_view in)
{
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  std::string out;
  char buffer[4096];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  bool ok = true;
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    const size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    // E2BIG only means the buffer is full, so the loop goes on with the rest. Other errors,
    // including a character cut off at the end of the input, reject the whole text.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok)
    return std::nullopt;
  return out;
}

bool IsAscii(std::string_view s)
{
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

bool HasWideByteOrderMark(std::string_view b)
{
  // The first mark also covers little-endian UTF-32, which begins with the same two bytes. The
  // last one needs its explicit length because its leading zero bytes would end a plain literal.
  return StartsWith(b, "\xFF\xFE") || StartsWith(b, "\xFE\xFF") ||
         StartsWith(b, std::string_view("\x00\x00\xFE\xFF", 4));
}

// A value of blanks only (<NRZ>   </NRZ>) is a value like any other: it is kept.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata_single;

} // namespace

detail::DocPtr ParseXmlDocument(std::string_view bytes)
{
  auto doc = std::make_shared<detail::Document>();
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  std::string text;
  if (HasWideByteOrderMark(bytes)) {
    text.assign(bytes);
    encoding = pugi::encoding_auto; // pugixml reads UTF-16/32 by their byte-order mark
  } else {
    if (StartsWith(bytes, "\xEF\xBB\xBF"))
      bytes.remove_prefix(3);
    const std::string declared = DeclaredEncoding(bytes);
    // No declared encoding means UTF-8, the XML default. The bytes are checked first, so
    // ill-formed text is refused rather than carried into the model.
    if (declared.empty() || declared == "utf-8" || declared == "utf8") {
      if (!IsValidUtf8(bytes))
        throw XmlLoadError("XML text is not valid UTF-8");
      text.assign(bytes);
    } else if (declared == "gbk" || declared == "gb2312" || declared == "cp936") {
      auto utf8 = AnsiToUtf8(bytes);
      if (!utf8)
        throw XmlLoadError("XML text is not valid " + declared);
      text = std::move(*utf8);
    } else if (declared == "gb18030") {
      auto utf8 = Gb18030ToUtf8(bytes);
      if (!utf8)
        throw XmlLoadError("XML text is not valid gb18030");
      text = std::move(*utf8);
    } else if ((declared == "us-ascii" || declared == "ascii") && IsAscii(bytes)) {
      text.assign(bytes);
    } else {
      throw XmlLoadError("unsupported XML encoding \"" + declared + "\"");
    }
  }
  // The encoding is passed outright because converted text still carries its old declaration, such
  // as gbk, although it is UTF-8 by now.
  const pugi::xml_parse_result result = doc->doc.load_buffer(text.data(), text.size(), kParseOptions, encoding);
  if (!result)
    throw XmlLoadError(std::string(result.description()) + " at offset " + std::to_string(result.offset));
  if (!doc->doc.document_element())
    throw XmlLoadError("XML document has no root element");
  return doc;
}

detail::DocPtr LoadXmlDocument(const std::filesystem::path& file)
{
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw XmlLoadError("cannot open \"" + file.string() + "\"");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad())
    throw XmlLoadError("cannot read \"" + file.string() + "\"");
  // Parse errors know only offsets, so they are thrown again with the file's path in front.
  try {
    return ParseXmlDocument(bytes.view());
  } catch (const XmlLoadError& e) {
    throw XmlLoadError(file.string() + ": " + e.what());
  }
}

detail::Bound BindRoot(const detail::DocPtr& doc, const char* rootTag)
{
  pugi::xml_node root = doc->doc.document_element();
  // The comparison is exact, including letter case.
  if (std::strcmp(root.name(), rootTag) != 0)
    throw RootMismatchError(std::string("root element \"") + root.name() + "\" is not \"" + rootTag +
                            "\" (interface not supported)");
  return detail::Bound{doc, root};
}

detail::Bound NewRoot(const char* rootTag)
{
  auto doc = std::make_shared<detail::Document>();
  pugi::xml_node decl = doc->doc.append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  // The returned Bound shares ownership of the document, which keeps the tree alive after this
  // function ends.
  return detail::Bound{doc, doc->doc.append_child(rootTag)};
}

// Returns an empty string on success and a reason otherwise. The bytes go to a temporary file that
// is renamed over the target at the end, so a failed write leaves the old file as it was.
std::string SaveXmlFile(const std::filesystem::path& file, const Node& root)
{
  if (!root)
    return "nothing to save";
  std::string bytes(kXmlDeclaration);
  bytes += "\n";
  bytes += root.Xml();

  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  // For a.xml the pattern is ".a.xml.XXXXXX", and mkstemp writes the real name back into it.
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0)
    return "cannot create a temporary file beside \"" + file.string() + "\": " + std::strerror(errno);
  auto fail = [&](const char* what) {
    const std::string reason = std::string(what) + " \"" + pattern + "\": " + std::strerror(errno);
    ::close(fd);
    ::unlink(pattern.c_str());
    return reason;
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop advances by what was accepted; an
    // interrupted call is simply repeated.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // mkstemp makes the file 0600; a model file is an ordinary file of the work folder.
  if (::fchmod(fd, 0644) != 0)
    return fail("cannot set the mode of");
  // Flushed before the rename, so the final name does not come to stand for data still unwritten.
  if (::fsync(fd) != 0)
    return fail("cannot flush");
  if (::close(fd) != 0) {
    // Handled apart from fail, which would close the descriptor a second time.
    const std::string reason = "cannot close \"" + pattern + "\": " + std::strerror(errno);
    ::unlink(pattern.c_str());
    return reason;
  }
  if (::rename(pattern.c_str(), file.c_str()) != 0) {
    const std::string reason = "cannot rename to \"" + file.string() + "\": " + std::strerror(errno);
    ::unlink(pattern.c_str());
    return reason;
  }
  return {};
}

} // namespace corvane::model
