#pragma once
// The live XML binding under the project model. A binding is a cheap, copyable handle to one
// element of a parsed document; its properties read and write that document directly, and
// nothing is copied out. The element classes of the model (XMLPROJECT, XMLFILE_ ...) are
// plain C++ classes named after the binding interfaces of the tender format without their
// leading "I"; each is declared with the macros at the end of this header, so that a method's
// name is the element's or attribute's name and cannot drift from it.
//
// The rules every binding follows:
// - Lookup is by exact, case-sensitive name among the direct children (or attributes) of the
//   element; the first match in document order wins.
// - Reading a value element or attribute that is missing creates it empty at the end of its
//   parent and yields "": a read can change the document, and the next save writes what it
//   created. Getters are therefore const on the handle but not on the document.
// - A value element must hold nothing or a single text or CDATA node; anything else fails
//   with NotSingleTextNodeError.
// - Values are stored as XML 1.0 can carry them (XmlSafeText of core/textfile.h): an
//   ill-formed UTF-8 sequence becomes U+FFFD, a control character other than tab, LF and CR
//   is dropped, and the change is logged once per value. Any other text, blanks only, leading
//   and trailing blanks and CR LF included, is kept exactly and reads back so after a save
//   and a reload.
// - Integers are 32-bit decimal texts read through ParseStrictInt; the empty text is "no
//   value", which reads as the property's empty-value default when it has one and fails with
//   ConversionError otherwise.
// - Collections count only their children of the item tag. Item, Delete and Remove speak of
//   the item index (0-based, among items only); Insert speaks of the child position among all
//   children of the collection element (or host), other tags and comments included, from 0 to
//   the number of children (that number appends). Indexes and positions outside fail with
//   ListIndexError; Remove of an element that is not an item of the list returns -1.
//   Iterating a collection (range for) walks the items in document order; do not add or
//   remove items while iterating. Count and Item cost one step per item between two accesses
//   as well: each list keeps a cursor (in its document, so every handle of the list shares
//   it) at the last item reached and its count, and the binding's own edits (Add, Insert,
//   Delete, Remove, Clear, elements created by reads) keep it true. A walk by index, forward
//   or backward, deleting as it goes or not, is therefore linear. Edit the structure of a
//   document only through the binding: a cursor cannot see edits made on raw() nodes.
// - Removed items are not freed: they move to a hidden tail of their document, so a handle
//   that still points at one stays valid (reads and writes go to the detached element).
//   XPath over raw() nodes must therefore stay relative to the root (".//X", never "//X").
// - A default-constructed handle is null: reads give "", writes do nothing, Count is 0, Add
//   and Insert give null handles, Item fails with ListIndexError.
// Failures are the exceptions below; the binding catches nothing and changes nothing when it
// fails, apart from elements it created on the way. Bindings are for one thread at a time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace corvane::model {

// Every failure of the binding.
class ModelError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The file is missing or unreadable, is not well-formed XML, has no root element, or is in an
// encoding the model does not read. what() carries the parser's description and the offset.
class XmlLoadError : public ModelError {
public:
  using ModelError::ModelError;
};

// The document's root element is not the one the loader binds ("interface not supported").
class RootMismatchError : public ModelError {
public:
  using ModelError::ModelError;
};

// 'Element "%s" does not contain a single text node'.
class NotSingleTextNodeError : public ModelError {
public:
  using ModelError::ModelError;
};

// An Integer value or attribute without a value where it needs one, or whose text is not a
// 32-bit decimal integer.
class ConversionError : public ModelError {
public:
  using ModelError::ModelError;
};

// An item index (or an Insert position) outside the list.
class ListIndexError : public ModelError {
public:
  using ModelError::ModelError;
};

namespace detail {

// Where the last indexed access to one list stood: the items of `host` named `tag`. A walk by
// index (Count once, then Item(0), Item(1) ... or from the last to the first) takes one step
// per item from here instead of a walk from the first child per access. What a cursor knows
// is only ever changed by the binding's own edits of that list, which keep it true.
struct ListCursor {
  pugi::xml_node host;
  const char* tag = nullptr;
  int count = -1;    // the number of items; -1: not known
  int index = -1;    // the item `at` is; -1: no position
  pugi::xml_node at;
};

// One parsed document, shared by every binding of its nodes.
struct Document {
  pugi::xml_document doc;
  pugi::xml_node removed; // hidden tail where removed items live on; made on first removal

  // The cursor of the list (host, tag), made when there is none (taking the place of the
  // least recently made one: a few lists walked at once each keep theirs).
  ListCursor& cursor(pugi::xml_node host, const char* tag);
  // The children of `host` named `tag` changed in a way their cursor cannot follow.
  void forget(pugi::xml_node host, const char* tag);

private:
  static constexpr int kCursors = 8;
  ListCursor cursors_[kCursors];
  int nextCursor_ = 0;
};

using DocPtr = std::shared_ptr<Document>;

// What a binding is made from: the document and one element of it.
struct Bound {
  DocPtr doc;
  pugi::xml_node node;
};

// The shared operations of wrapper collections and hosted lists: the items are the children
// of `host` whose name is `tag`.
class Items {
public:
  Items() = default;
  Items(Bound host, const char* tag) : host_(std::move(host)), tag_(tag) {}

  int count() const;
  Bound item(int index) const;                  // ListIndexError outside 0..count-1
  Bound add() const;                            // appended after the host's last child
  Bound insert(int position) const;             // at child position 0..child count
  void erase(int index) const;                  // ListIndexError outside 0..count-1
  int remove(const pugi::xml_node& item) const; // the item's index, or -1 (nothing removed)
  void clear() const;
  const Bound& host() const { return host_; }

  // Forward iteration over the items, in document order.
  template <class Item> class iterator {
  public:
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(DocPtr doc, pugi::xml_node at, const char* tag) : doc_(std::move(doc)), at_(at), tag_(tag) {}
    Item operator*() const { return Item(Bound{doc_, at_}); }
    iterator& operator++()
    {
      at_ = at_.next_sibling(tag_);
      return *this;
    }
    iterator operator++(int)
    {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

  private:
    DocPtr doc_;
    pugi::xml_node at_;
    const char* tag_ = "";
  };
  template <class Item> iterator<Item> begin() const { return {host_.doc, host_.node.child(tag_), tag_}; }
  template <class Item> iterator<Item> end() const { return {host_.doc, pugi::xml_node(), tag_}; }

private:
  void bury(pugi::xml_node item) const;
  ListCursor* cursor() const;
  Bound host_;
  const char* tag_ = "";
};

// The value of a value element itself (steps 2 to 4 of reading), for text list items.
std::string ElementText(pugi::xml_node element);
void SetElementText(pugi::xml_node element, std::string_view text);
std::int32_t ToInteger(const std::string& text, std::optional<std::int32_t> ifEmpty,
                       const char* name);

} // namespace detail

// The base node of every binding: its element's name and XML text, and the protected value
// operations the element classes are written with.
class Node {
public:
  Node() = default;
  explicit Node(detail::Bound bound) : doc_(std::move(bound.doc)), node_(bound.node) {}

  explicit operator bool() const { return static_cast<bool>(node_); }
  // The element's tag, "" for a null handle.
  std::string NodeName() const;
  // The markup of this element and everything under it, without declaration or indentation
  // (the text the saving steps write after their own declaration), written so that every
  // value reads back exactly (XmlNodeText of core/textfile.h). "" for a null handle.
  std::string Xml() const;
  // The same element bound to another class (the model's "as"): no check of the tag.
  template <class T> T As() const { return T(detail::Bound{doc_, node_}); }
  // The pugixml element, for XPath queries and by-name readers that must not create elements.
  pugi::xml_node raw() const { return node_; }

  friend bool operator==(const Node& a, const Node& b) { return a.node_ == b.node_; }

protected:
  // Text value of the first child element `tag` (created empty when missing).
  std::string textValue(const char* tag) const;
  void setTextValue(const char* tag, std::string_view value) const;
  // Integer value of the first child element `tag`; `ifEmpty` is what the empty text reads as
  // (nullopt: the empty text fails with ConversionError).
  std::int32_t intValue(const char* tag, std::optional<std::int32_t> ifEmpty) const;
  void setIntValue(const char* tag, std::int32_t value) const;
  // Attribute values, created empty when missing.
  std::string attrValue(const char* name) const;
  void setAttrValue(const char* name, std::string_view value) const;
  std::int32_t intAttr(const char* name, std::optional<std::int32_t> ifEmpty) const;
  void setIntAttr(const char* name, std::int32_t value) const;
  // The first child element `tag` (created empty when missing), bound to T.
  template <class T> T childNode(const char* tag) const { return T(child(tag)); }
  // This binding's document and element, from which hosted lists and text lists are built.
  detail::Bound bound() const { return detail::Bound{doc_, node_}; }

private:
  detail::Bound child(const char* tag) const;
  pugi::xml_node valueElement(const char* tag) const;

  detail::DocPtr doc_;
  pugi::xml_node node_;
};

// A wrapper collection: an element whose items are its children of one tag, bound to Item.
template <class Item> class Collection : public Node {
public:
  Collection() = default;
  Collection(detail::Bound bound, const char* itemTag) : Node(bound), items_(std::move(bound), itemTag) {}

  int Count() const { return items_.count(); }
  Item operator[](int index) const { return Item(items_.item(index)); }
  Item Items(int index) const { return Item(items_.item(index)); }
  Item Add() const { return Item(items_.add()); }
  Item Insert(int position) const { return Item(items_.insert(position)); }
  void Delete(int index) const { items_.erase(index); }
  int Remove(const Item& item) const { return items_.remove(item.raw()); }
  void Clear() const { items_.clear(); }
  detail::Items::iterator<Item> begin() const { return items_.begin<Item>(); }
  detail::Items::iterator<Item> end() const { return items_.end<Item>(); }

private:
  detail::Items items_;
};

// A hosted list: the children of one tag lying directly in a host element among its other
// children. The list is a view; it holds no state of its own.
template <class Item> class HostedList {
public:
  HostedList() = default;
  HostedList(detail::Bound host, const char* itemTag) : items_(std::move(host), itemTag) {}

  int Count() const { return items_.count(); }
  Item operator[](int index) const { return Item(items_.item(index)); }
  Item Items(int index) const { return Item(items_.item(index)); }
  Item Add() const { return Item(items_.add()); }
  Item Insert(int position) const { return Item(items_.insert(position)); }
  void Delete(int index) const { items_.erase(index); }
  int Remove(const Item& item) const { return items_.remove(item.raw()); }
  void Clear() const { items_.clear(); }
  detail::Items::iterator<Item> begin() const { return items_.begin<Item>(); }
  detail::Items::iterator<Item> end() const { return items_.end<Item>(); }

private:
  detail::Items items_;
};

// What an item of a text list whose element is empty reads as.
enum class EmptyItem { ReadsEmpty, Fails };

// A text list: items are text elements of one tag. Used both as a wrapper collection (the
// list element is the binding, as MUSTRESPONEITEMS) and as a hosted list (the items lie in a
// host among its other children). Add and Insert return the new item's base node.
class TextList : public Node {
public:
  TextList() = default;
  // `list` is the wrapper element or the host; `emptyItem` decides what an empty item reads.
  TextList(detail::Bound list, const char* itemTag, EmptyItem emptyItem = EmptyItem::ReadsEmpty)
      : Node(list), items_(std::move(list), itemTag), emptyItem_(emptyItem)
  {
  }

  int Count() const { return items_.count(); }
  // The item's text; NotSingleTextNodeError when it holds elements, ConversionError for an
  // empty item of a list made with EmptyItem::Fails.
  std::string Items(int index) const;
  std::string operator[](int index) const { return Items(index); }
  Node Add(std::string_view text) const;
  Node Insert(int position, std::string_view text) const;
  void Delete(int index) const { items_.erase(index); }
  int Remove(const Node& item) const { return items_.remove(item.raw()); }
  void Clear() const { items_.clear(); }

private:
  detail::Items items_;
  EmptyItem emptyItem_ = EmptyItem::ReadsEmpty;
};

// Parses `bytes` (the whole content of an XML file) into a new document. UTF-8 (with or without
// byte-order mark), UTF-16 and UTF-32 with a byte-order mark are read as they are; a file that
// declares GBK, GB2312, CP936 or GB18030 is transcoded to UTF-8 first; a declaration of any
// other encoding, or 8-bit text that is not valid UTF-8, fails. No DTD is read and no entity
// but the XML built-ins and character references is expanded. A document without a root
// element fails. All failures are XmlLoadError.
detail::DocPtr ParseXmlDocument(std::string_view bytes);

// Reads and parses a file (XmlLoadError when it cannot be read).
detail::DocPtr LoadXmlDocument(const std::filesystem::path& file);

// Binds the root of `doc` to Root, whose root tag is Root::kTag (RootMismatchError otherwise).
detail::Bound BindRoot(const detail::DocPtr& doc, const char* rootTag);

// A new document holding only an empty root element `rootTag`.
detail::Bound NewRoot(const char* rootTag);

template <class Root> Root LoadRoot(const std::filesystem::path& file)
{
  return Root(BindRoot(LoadXmlDocument(file), Root::kTag));
}

// The same as LoadRoot for a text in memory (the XML text of a saved element, for example).
template <class Root> Root ParseRoot(std::string_view xmlText)
{
  return Root(BindRoot(ParseXmlDocument(xmlText), Root::kTag));
}

template <class Root> Root NewDocument() { return Root(NewRoot(Root::kTag)); }

// The XML declaration every model file is saved with.
inline constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Writes the declaration, a line break and `root`'s XML text to `file` as UTF-8: first to a
// temporary name in the same folder, then renamed over `file`, so that a failed save leaves
// the old file as it was and no temporary file behind. Returns "" on success, else the reason.
std::string SaveXmlFile(const std::filesystem::path& file, const Node& root);

} // namespace corvane::model

// Declaring element classes. Inside a class derived from Node (or Collection/TextList):
//   CORVANE_ELEMENT(XMLPACKAGE, "PACKAGE")           the class's tag and constructor
//   CORVANE_COLLECTION(XMLPACKAGES, "PACKAGES", "PACKAGE")
//   CORVANE_TEXT(BMC)                                 std::string BMC(); setBMC(text)
//   CORVANE_INT(BZ)                                   empty fails
//   CORVANE_INT_OR(SFXY, 0)                           empty reads 0
//   CORVANE_ATTR(WJM) CORVANE_ATTR_INT(WJLB) CORVANE_ATTR_INT_OR(LIE, 0)
//   CORVANE_CHILD(XMLCATALOGS, CATALOGS)              child node, getter only
//   CORVANE_HOSTED(XMLPROJECT_PMCSDY, PMCSDY)         hosted list of PMCSDY, getter only
//   CORVANE_STRINGS(MZDZ)                             hosted text list of MZDZ, getter only
// A text-list wrapper (SYBDS, YTSJ, MUSTRESPONEITEMS) is a class derived from TextList:
//   class XMLSYBDS : public TextList { CORVANE_TEXTLIST(XMLSYBDS, "SYBDS", "BID") };
#define CORVANE_ELEMENT(Class, Tag)                                                            \
public:                                                                                        \
  static constexpr const char* kTag = Tag;                                                     \
  Class() = default;                                                                           \
  explicit Class(::corvane::model::detail::Bound b) : Node(std::move(b)) {}

#define CORVANE_COLLECTION(Class, Tag, ItemTag)                                                \
public:                                                                                        \
  static constexpr const char* kTag = Tag;                                                     \
  static constexpr const char* kItemTag = ItemTag;                                             \
  Class() = default;                                                                           \
  explicit Class(::corvane::model::detail::Bound b) : Collection(std::move(b), ItemTag) {}

#define CORVANE_TEXTLIST(Class, Tag, ItemTag)                                                  \
public:                                                                                        \
  static constexpr const char* kTag = Tag;                                                     \
  static constexpr const char* kItemTag = ItemTag;                                             \
  Class() = default;                                                                           \
  explicit Class(::corvane::model::detail::Bound b) : TextList(std::move(b), ItemTag) {}

#define CORVANE_TEXT(Name)                                                                     \
  std::string Name() const { return textValue(#Name); }                                        \
  void set##Name(std::string_view v) const { setTextValue(#Name, v); }

#define CORVANE_INT(Name)                                                                      \
  std::int32_t Name() const { return intValue(#Name, std::nullopt); }                          \
  void set##Name(std::int32_t v) const { setIntValue(#Name, v); }

#define CORVANE_INT_OR(Name, IfEmpty)                                                          \
  std::int32_t Name() const { return intValue(#Name, IfEmpty); }                               \
  void set##Name(std::int32_t v) const { setIntValue(#Name, v); }

#define CORVANE_ATTR(Name)                                                                     \
  std::string Name() const { return attrValue(#Name); }                                        \
  void set##Name(std::string_view v) const { setAttrValue(#Name, v); }

#define CORVANE_ATTR_INT(Name)                                                                 \
  std::int32_t Name() const { return intAttr(#Name, std::nullopt); }                           \
  void set##Name(std::int32_t v) const { setIntAttr(#Name, v); }

#define CORVANE_ATTR_INT_OR(Name, IfEmpty)                                                     \
  std::int32_t Name() const { return intAttr(#Name, IfEmpty); }                                \
  void set##Name(std::int32_t v) const { setIntAttr(#Name, v); }

#define CORVANE_CHILD(Class, Name)                                                             \
  Class Name() const { return childNode<Class>(#Name); }

#define CORVANE_HOSTED(Item, Name)                                                             \
  ::corvane::model::HostedList<Item> Name() const                                              \
  {                                                                                            \
    return ::corvane::model::HostedList<Item>(bound(), #Name);                                 \
  }

#define CORVANE_STRINGS(Name)                                                                  \
  ::corvane::model::TextList Name() const { return ::corvane::model::TextList(bound(), #Name); }
