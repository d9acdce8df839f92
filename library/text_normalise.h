// Text clean-up applied to what the user types into the library (crate names, edited tags and
// keys). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The length of the well-formed UTF-8 sequence at `at` (its code point in `out`), or 0 when the
// bytes there are not one; callers count such a byte as one character of text.
size_t decode_utf8(std::string_view text, size_t at, char32_t& out);

// Removes every Unicode White_Space character (spaces, tabs, line breaks, no-break and the
// other typographic spaces) from both ends of UTF-8 text. Invalid bytes are never removed.
std::string_view trim_white_space(std::string_view text);

// The words of UTF-8 text between runs of Unicode White_Space; none for blank text.
std::vector<std::string_view> split_white_space(std::string_view text);

// The full Unicode upper-case mapping (so "ß" becomes "SS"), independent of the locale.
std::string to_upper_unicode(std::string_view text);

}  // namespace qv
