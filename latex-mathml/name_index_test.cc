// Lookups by name, checked against a linear search of the same table.

#include "latex-mathml/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "latex-mathml/symbols.h"

namespace vorb::mathml {
namespace {

const Symbol* first_named(std::string_view name) {
  for (const Symbol* s = math_symbols_begin(); s != math_symbols_end(); ++s) {
    if (s->name() == name) return s;
  }
  return nullptr;
}

TEST(NameIndex, FindsWhatALinearSearchFindsOverTheWholeSymbolTable) {
  // Every name, and names one letter longer or shorter, which are mostly no entry's.
  std::vector<std::string> names{"", "notasymbol"};
  for (const Symbol* s = math_symbols_begin(); s != math_symbols_end(); ++s) {
    const std::string name(s->name());
    names.push_back(name);
    names.push_back(name + "q");
    names.push_back(name.substr(0, name.size() - 1));
  }
  for (const std::string& name : names) {
    EXPECT_EQ(find_math_symbol(name), first_named(name)) << name;
    EXPECT_EQ(find_math_symbol(name, name_hash(name)), first_named(name)) << name;
  }
}

struct Entry {
  std::string_view name;
  int value;
};

constexpr Entry kRepeats[] = {{"a", 1}, {"b", 2}, {"a", 3}, {"ab", 4}};

TEST(NameIndex, TheFirstOfEqualNamesWins) {
  EXPECT_EQ(find_by_name<kRepeats>("a")->value, 1);
  EXPECT_EQ(find_by_name<kRepeats>("ab")->value, 4);
  EXPECT_EQ(find_by_name<kRepeats>("ba"), nullptr);
}

}  // namespace
}  // namespace vorb::mathml
