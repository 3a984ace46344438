#pragma once
// Parameter records print as their name, so that a test's listing and its
// failures read "GetParam() = missing_drop_file" instead of the record's
// bytes. A test file that declares its records in an unnamed namespace
// brings this in with `using test::PrintTo;` there.

#include <concepts>
#include <ostream>

namespace kavro::test {

template <typename Case>
requires requires(const Case& c) {
  { c.name } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace kavro::test
