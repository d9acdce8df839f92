// Text clean-up applied to what the user types into the library (crate names, edited tags and
// keys). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Removes every Unicode White_Space character (spaces, tabs, line breaks, no-break and the
// other typographic spaces) from both ends of UTF-8 text. Invalid bytes are never removed.
std::string_view trim_white_space(std::string_view text);

// The full Unicode upper-case mapping (so "ß" becomes "SS"), independent of the locale.
std::string to_upper_unicode(std::string_view text);

}  // namespace qv
