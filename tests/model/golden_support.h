#pragma once
// Shared by the model's golden tests: indented XML of a binding, and the comparison with a
// reviewed file under tests/model/golden.

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "model/xmlbind.h"
#include "support/testdirs.h"

namespace corvane::model {

inline std::string IndentedXml(const Node& node)
{
  std::ostringstream out;
  node.raw().print(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return std::move(out).str();
}

// On a difference the actual text is written beside the build, so that it can be reviewed
// and, when right, copied over the golden file.
inline void ExpectGoldenText(const std::string& actual, const std::string& name)
{
  const auto golden = std::filesystem::path(MODEL_TEST_SOURCE_DIR) / "tests/model/golden" / name;
  const std::string expected = testing::ReadBytes(golden);
  if (actual != expected) {
    const auto out = std::filesystem::path(MODEL_TEST_BINARY_DIR) / (name + ".actual");
    testing::WriteBytes(out, actual);
    ADD_FAILURE() << "differs from " << golden << "; actual text in " << out;
  }
}

// A text (or text attribute) property: its name, setter and getter.
template <class T> struct TextProp {
  const char* name;
  void (T::*set)(std::string_view) const;
  std::string (T::*get)() const;
};
#define MODEL_TEXT_PROP(Class, Name) ::corvane::model::TextProp<Class>{#Name, &Class::set##Name, &Class::Name}

// Sets each property to its own name, in the order given, and reads each back: a getter that
// does not read the element its setter wrote shows as a failure here, a wrong element name or
// nesting in the golden text.
template <class T> void SetTexts(const T& node, std::initializer_list<TextProp<T>> props)
{
  for (const auto& p : props)
    (node.*p.set)(p.name);
  for (const auto& p : props)
    EXPECT_EQ((node.*p.get)(), p.name) << node.NodeName() << "/" << p.name;
}

// An Integer property set to `value` and read back.
template <class T>
void SetInt(const T& node, void (T::*set)(std::int32_t) const, std::int32_t (T::*get)() const, std::int32_t value)
{
  (node.*set)(value);
  EXPECT_EQ((node.*get)(), value) << node.NodeName();
}

} // namespace corvane::model
