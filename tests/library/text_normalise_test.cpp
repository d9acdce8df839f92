// White-space trimming and upper-casing of user-typed library texts.
#include "library/text_normalise.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Intro  ", "Intro"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000Name\u3000", "Name"},
      {"a  b", "a  b"},
      {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // not White_Space
      {"   ", ""},
      {"", ""},
      {"x \xC2", "x \xC2"},  // a cut-off sequence is text, not space
      {"\xA0 x", "\xA0 x"},  // a lone continuation byte too
  };
  for (const auto& [given, trimmed] : cases) EXPECT_EQ(trim_white_space(given), trimmed) << given;
}

TEST(UpperCase, UsesTheFullUnicodeMapping) {
  const std::pair<std::string, std::string> cases[] = {
      {"8a", "8A"}, {"foo", "FOO"}, {"straße", "STRASSE"}, {"éа", "ÉА"}, {"ﬁ", "FI"}, {"i", "I"}, {"", ""},
  };
  for (const auto& [given, upper] : cases) EXPECT_EQ(to_upper_unicode(given), upper) << given;
}

}  // namespace
}  // namespace qv
