// Text helpers of the controller scripts: white space, words, quotes and locale-free numbers.
// Pure functions over views, so the MIDI callback thread can use them without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

bool is_script_space(char c);
std::string_view trim_script(std::string_view text);

// Up to kMaxWords words of a text split at white space, plus how many words there were in all.
struct ScriptWords {
  static constexpr size_t kMaxWords = 8;
  std::string_view words[kMaxWords];
  size_t count = 0;
  // The n-th word (from 0), or the empty text when there are fewer.
  std::string_view at(size_t n) const { return n < count && n < kMaxWords ? words[n] : std::string_view{}; }
};
ScriptWords split_script_words(std::string_view text);

// Every apostrophe at either end goes first, then every double quote at either end of the rest.
std::string_view remove_quotes(std::string_view word);

// A whole word as a finite decimal number ("1", "-0.5", "+2", ".5", "1e3"); nothing when the
// word is not one or is not finite, so no infinity or NaN reaches a parameter.
std::optional<float> parse_script_f32(std::string_view word);
std::optional<double> parse_script_f64(std::string_view word);
// A whole word as an unsigned decimal number with an optional leading plus sign; nothing for
// a sign alone, a negative number, other characters or a number beyond 64 bits.
std::optional<uint64_t> parse_script_unsigned(std::string_view word);

// The shortest plain decimal text that reads back as the same value: 4, 0.5, -1, 1.25.
void append_plain_number(std::string& out, double value);
void append_plain_number(std::string& out, float value);

}  // namespace qv
