// The names of an enumeration's values, each spelled in one table that every reader and writer
// (files, options, messages, Python) takes it from.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace rdsim {

template <class E>
struct NamedValue {
  E value;
  const char* name;
};

// The tables below are of NamedValue or of any entry with a `value` and a `name` (a receptor's
// row, say, that holds its other constants too).
template <class Entry>
using EntryValue = std::remove_cvref_t<decltype(Entry::value)>;

// The name of v; the first entry's for a value the table does not hold.
template <class Entry, std::size_t N>
[[nodiscard]] constexpr const char* name_of(const std::array<Entry, N>& table,
                                            EntryValue<Entry> v) {
  for (const Entry& e : table)
    if (e.value == v) return e.name;
  return table[0].name;
}

// The value named `name`; false (out unchanged) for a name the table does not hold.
template <class Entry, std::size_t N>
[[nodiscard]] constexpr bool value_named(const std::array<Entry, N>& table, std::string_view name,
                                         EntryValue<Entry>& out) {
  for (const Entry& e : table)
    if (name == e.name) {
      out = e.value;
      return true;
    }
  return false;
}

// The names for a message: "a, b or c", each between quotes `quote` when given.
template <class Entry, std::size_t N>
[[nodiscard]] std::string names_text(const std::array<Entry, N>& table,
                                     std::string_view quote = "", std::string_view comma = ", ",
                                     std::string_view last = " or ") {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) text += i + 1 == N ? last : comma;
    text += quote;
    text += table[i].name;
    text += quote;
  }
  return text;
}

}  // namespace rdsim
