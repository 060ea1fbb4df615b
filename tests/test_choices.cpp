// The tables of named choices: every name found by the one lookup, no name
// twice, and the lists the help texts and messages are made of.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/choices.h"
#include "core/format/lui.h"
#include "core/panels/panels.h"
#include "core/pixels/place.h"
#include "core/pixels/tone.h"
#include "core/quantize/halftone.h"
#include "core/quantize/table.h"

namespace graypak {
namespace {

// Checks one table of named rows against the lookup's rules: each name non-empty and unique,
// find_named returning the address of that very row, and names found only as typed. `table` only
// labels the failures.
template <class Rows>
void expect_one_lookup(const Rows& rows, const char* table) {
  SCOPED_TRACE(table);
  std::set<std::string> seen;
  for (const auto& row : rows) {
    EXPECT_FALSE(row.name.empty());
    // set::insert returns false in .second when the name is already there, so a second row of the
    // same name fails here.
    EXPECT_TRUE(seen.insert(std::string(row.name)).second) << row.name << " twice";
    EXPECT_EQ(find_named(rows, row.name), &row) << row.name;
    // Names are taken as typed: no case folding, nothing trimmed.
    std::string upper(row.name);
    // Shifts the first character from lowercase to capital by its distance from 'a', which holds
    // for names that begin with a lowercase ASCII letter.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    EXPECT_EQ(find_named(rows, upper), nullptr) << upper;
    EXPECT_EQ(find_named(rows, std::string(row.name) + " "), nullptr) << row.name;
  }
  EXPECT_EQ(find_named(rows, ""), nullptr);
}

TEST(Named, EveryTableHasOneRowPerNameAndFindsIt) {
  expect_one_lookup(quantizers(), "quantizers");
  expect_one_lookup(kLights, "lights");
  expect_one_lookup(kMethods, "methods");
  expect_one_lookup(kFits, "fits");
  expect_one_lookup(kResizes, "resizes");
  expect_one_lookup(kGravities, "gravities");
  expect_one_lookup(kGrayModes, "gray modes");
  expect_one_lookup(kPanelLayouts, "panel layouts");
  expect_one_lookup(kPanelFamilies, "panel families");
  // The reverse lookup by value must land on the same row, so no two lights may share a value.
  for (const Named<Light>& light : kLights) {
    EXPECT_EQ(find_value(kLights, light.value), &light);
  }
}

// method_name gives the wording reports use, and method_option gives the typed name, which must
// lead back through kMethods to the same method. A value outside the four, here 7, is named
// "unknown".
TEST(Named, MethodsAreListedByNumberWithBothNames) {
  const std::pair<Method, std::string> reports[] = {{Method::uncompressed, "Uncompressed"},
                                                    {Method::rle, "RLE"},
                                                    {Method::delta1, "Delta 1"},
                                                    {Method::delta2, "Delta 2"}};
  for (const auto& [method, report] : reports) {
    EXPECT_EQ(method_name(method), report);
    EXPECT_EQ(find_named(kMethods, method_option(method))->value, method);
  }
  EXPECT_STREQ(method_name(static_cast<Method>(7)), "unknown");
}

// name_list joins names with commas and "or" before the last. choice_list adds each row's
// description in brackets and marks the first row's description as the default.
TEST(Named, ListsForMessagesAndHelpTexts) {
  constexpr std::array<Named<int>, 1> one = {{{1, "only", "all there is"}}};
  constexpr std::array<Named<int>, 2> two = {{{1, "a", "first"}, {2, "b", "second"}}};
  EXPECT_EQ(name_list(one), "only");
  EXPECT_EQ(name_list(two), "a or b");
  EXPECT_EQ(name_list(kFits), "contain, cover or stretch");
  EXPECT_EQ(choice_list(one), "only (default: all there is)");
  EXPECT_EQ(choice_list(two), "a (default: first) or b (second)");
  // A row with nothing to say has no brackets.
  EXPECT_EQ(choice_list(kFits), "contain (default: margins), cover (crops) or stretch");
}

}  // namespace
}  // namespace graypak
