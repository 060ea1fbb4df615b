// Choices a user makes by name: a quantizer, the light it mixes in, a payload
// method, how a picture fits its panel, how colour becomes gray. Each is one
// constexpr table of rows {value, name, what it is good for} beside the thing
// it names, the default first where there is one. Help texts, option parsing,
// the web page and the tests read the rows; `find_named` is the one lookup,
// so no switch or map elsewhere repeats a name.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace graypak {

template <class T>
struct Named {
  T value;
  std::string_view name;      // as given on a command line: "balanced"
  std::string_view good_for;  // one line for a help text
};

// The row of `rows` called `name`, or nullptr. Any table of rows with a
// `name` will do (the quantizer table's rows carry more).
template <class Rows>
constexpr auto find_named(const Rows& rows, std::string_view name) -> decltype(&*std::begin(rows)) {
  for (const auto& row : rows) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

// The row of `rows` whose value is `value`, or nullptr.
template <class Rows, class T>
constexpr auto find_value(const Rows& rows, T value) -> decltype(&*std::begin(rows)) {
  for (const auto& row : rows) {
    if (row.value == value) {
      return &row;
    }
  }
  return nullptr;
}

// The rows as "a, b or c", each written as item(row, its index) gives it.
template <class Rows, class Item>
std::string join_rows(const Rows& rows, Item item) {
  std::string text;
  const std::size_t n = std::size(rows);
  std::size_t i = 0;
  for (const auto& row : rows) {
    text += i == 0 ? "" : i + 1 == n ? " or " : ", ";
    text += item(row, i);
    ++i;
  }
  return text;
}

// The names of the rows for a message: "contain, cover or stretch".
template <class Rows>
std::string name_list(const Rows& rows) {
  return join_rows(rows, [](const auto& row, std::size_t) { return std::string(row.name); });
}

// The names with what each is for, the first marked as the default, for a
// help line: "contain (default: margins), cover (crops) or stretch". A row
// with nothing to say has no brackets.
template <class Rows>
std::string choice_list(const Rows& rows) {
  return join_rows(rows, [](const auto& row, std::size_t i) {
    std::string text(row.name);
    if (!row.good_for.empty()) {
      text += (i == 0 ? " (default: " : " (") + std::string(row.good_for) + ")";
    }
    return text;
  });
}

}  // namespace graypak
