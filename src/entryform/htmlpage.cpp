/*
 * Turns a tender's HTML entry page into loadable text, a JSON argument and a list of saved values,
 * then puts them into a browser control. BuildHtmlPagePlan does the first half without touching a
 * page: it cleans and wraps the body, converts the GRID element and pairs a column's ZDMC with the
 * saved cell of the same ID. PrimePage does the second half and depends on its order: load, probe
 * the body, call initPage, set the values. Failures come back as texts, and an empty string means
 * the page is ready.
 */
#include "entryform/htmlpage.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "core/formatting.h"
#include "entryform/templateform.h"

namespace corvane::entryform {

namespace {

// Drops a width attribute that directly follows a table tag.
std::string DropTableWidth(std::string_view text)
{
  // The pattern needs a digit after the quote, so width="auto" stays. PCRE2_UNGREEDY makes .* stop
  // at the first closing quote: of width="100%" border="1" only the width goes, where a greedy
  // match would run on to the last quote of the line.
  static constexpr std::string_view pattern = "<table width=\"(\\d)+.*\"";
  int error = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UNGREEDY | PCRE2_UTF, &error,
                    &offset, nullptr),
      &pcre2_code_free);
  if (!code)
    return std::string(text);
  static constexpr std::string_view replacement = "<table";
  std::string out(text.size() + 16, '\0');
  // On NOMEMORY the OVERFLOW_LENGTH option puts the needed size, closing zero included, into
  // length, so the second attempt has room.
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                                    reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY)
      return std::string(text); // not UTF-8: left as it is
    out.assign(length, '\0');
  }
  return std::string(text);
}

// Converts an element recursively. Attributes come first as string members, then child elements; a
// node's own text is used only when it has neither. Two COLUMN children with ID 1 and 2 give
// {"COLUMN":[{"ID":"1"},{"ID":"2"}]}, a single one gives {"COLUMN":{"ID":"1"}}.
nlohmann::ordered_json ElementJson(const pugi::xml_node& node)
{
  // Members in the order their tags first occur; a repeated tag gathers its values.
  std::vector<std::pair<std::string, std::vector<nlohmann::ordered_json>>> members;
  for (pugi::xml_attribute a : node.attributes())
    members.push_back({a.name(), {nlohmann::ordered_json(a.value())}});
  bool hasElements = false;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element)
      continue;
    hasElements = true;
    const std::string name = child.name();
    auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
    if (it == members.end())
      members.push_back({name, {ElementJson(child)}});
    else
      it->second.push_back(ElementJson(child));
  }
  if (!hasElements && members.empty())
    return nlohmann::ordered_json(std::string(node.child_value()));
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (auto& [name, values] : members) {
    if (values.size() == 1)
      object[name] = std::move(values.front());
    else
      object[name] = nlohmann::ordered_json(std::move(values));
  }
  return object;
}

} // namespace

std::string CleanPageBody(std::string_view nr)
{
  std::string body = DropTableWidth(nr);
  static constexpr std::string_view open = "<![CDATA[";
  static constexpr std::string_view close = "]]>";
  if (body.starts_with(open)) {
    body.erase(0, open.size());
    if (body.ends_with(close))
      body.erase(body.size() - close.size());
  }
  return body;
}

std::string EntryPageText(std::string_view head, std::string_view nr)
{
  std::string page(head);
  page += CleanPageBody(nr);
  page += kPageTail;
  return page;
}

// Bytes that are not valid UTF-8 are replaced in the dump, which would otherwise throw on them.
std::string GridJson(const model::XMLGRID& grid)
{
  const pugi::xml_node node = grid.raw();
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (node) {
    nlohmann::ordered_json value = ElementJson(node);
    // A GRID without attributes and child elements converts to a string; the empty object is kept
    // instead, so the result is an object either way.
    if (value.is_object())
      object = std::move(value);
  }
  // One column is an object; several are an array (ElementJson's packing); none: no member.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string InitPageArgument(const model::XMLGRID& grid) { return "[" + GridJson(grid) + "]"; }

HtmlPagePlan BuildHtmlPagePlan(const model::XMLCONTENT& content, const std::string& packageId,
                               std::string_view head)
{
  HtmlPagePlan plan;
  plan.page = EntryPageText(head, content.NR());
  plan.jsonstr = InitPageArgument(content.GRID());
  const model::XMLROW saved = SavedRow(content, packageId);
  if (!saved)
    return plan;
  for (model::XMLCOLUMN column : content.GRID()) {
    const std::string id = column.ID();
    // The first cell with the column's ID decides: if its value is empty the column is left out,
    // and later cells with that ID are not looked at.
    for (model::XMLCELL cell : saved) {
      if (cell.ID() != id)
        continue;
      const std::string value = cell.ZDZ();
      if (!value.empty())
        plan.values.emplace_back(column.ZDMC(), XmlUnescape(value));
      break;
    }
  }
  return plan;
}

std::string PrimePage(WebPage& page, const HtmlPagePlan& plan, Prompts* prompts)
{
  switch (page.load(plan.page)) {
  case PageLoad::Loaded:
    break;
  case PageLoad::TimedOut:
  case PageLoad::Failed:
    return kPageNotLoaded;
  }
  try {
    (void)page.findField(""); // the document and its body must be there before it is primed
  } catch (const WebPageError&) {
    return kPageWithoutBody;
  }
  // initPage is called before the first value is set, so the values land on top of whatever it
  // prepares. Its answer is not looked at.
  page.callFunction("initPage", plan.jsonstr);
  for (const auto& [name, value] : plan.values) {
    std::optional<HtmlField> field;
    try {
      field = page.findField(name);
    } catch (const WebPageError&) {
      return kPageWithoutBody;
    }
    if (!field) {
      if (prompts)
        prompts->notice(kMissingFieldNotice + name);
      continue;
    }
    if (field->tag == "INPUT")
      page.setInputValue(name, value);
  }
  return {};
}

} // namespace corvane::entryform
