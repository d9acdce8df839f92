// Text helpers of the controller scripts. Numbers go through std::from_chars / std::to_chars,
// which ignore the locale; any thread.
#include "control/script_text.h"

#include <charconv>
#include <cmath>

namespace qv {

// Cuts script text into trimmed views and words, and turns words into numbers and back. The
// returned views point into the caller's text, which must outlive them. Trimming and splitting
// share one test for white space, the six ASCII characters below, so a non-breaking space stays
// part of its word. Float and double go through the same two private templates, so both widths
// keep the same rules for signs and leftovers.
bool is_script_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_script(std::string_view text) {
  while (!text.empty() && is_script_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_script_space(text.back())) text.remove_suffix(1);
  return text;
}

ScriptWords split_script_words(std::string_view text) {
  ScriptWords out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_script_space(text[i])) ++i;
    if (i == text.size()) break;
    const size_t start = i;
    while (i < text.size() && !is_script_space(text[i])) ++i;
    if (out.count < ScriptWords::kMaxWords) out.words[out.count] = text.substr(start, i - start);
    // Counts on past the array: ten words give a count of 10 with the first eight kept, which
    // shows a caller that the text was too long.
    ++out.count;
  }
  return out;
}

namespace {

std::string_view strip_both_ends(std::string_view word, char quote) {
  while (!word.empty() && word.front() == quote) word.remove_prefix(1);
  while (!word.empty() && word.back() == quote) word.remove_suffix(1);
  return word;
}

template <class T>
std::optional<T> parse_finite(std::string_view word) {
  // from_chars takes no plus sign; one is allowed before the digits, not before another sign.
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) return std::nullopt;
  }
  if (word.empty()) return std::nullopt;
  T value{};
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value, std::chars_format::general);
  // The end test refuses leftovers such as "1.5x"; isfinite refuses "inf" and "nan", which
  // from_chars reads as valid numbers.
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

template <class T>
void append_plain(std::string& out, T value) {
  // Fixed format without a precision is the shortest text that reads back, never in exponent
  // form; 1e308 needs 309 digits.
  char buffer[400];
  // Tiny values are the longest: 5e-324 takes 324 decimals, 326 characters with the leading "0.".
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec == std::errc{}) out.append(buffer, ptr);
}

}  // namespace

// The order shows when quotes are nested: '"a"' becomes a, while "'a'" keeps its apostrophes.
std::string_view remove_quotes(std::string_view word) { return strip_both_ends(strip_both_ends(word, '\''), '"'); }

std::optional<float> parse_script_f32(std::string_view word) { return parse_finite<float>(word); }
std::optional<double> parse_script_f64(std::string_view word) { return parse_finite<double>(word); }

std::optional<uint64_t> parse_script_unsigned(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
  uint64_t value = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value, 10);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

void append_plain_number(std::string& out, double value) { append_plain(out, value); }
void append_plain_number(std::string& out, float value) { append_plain(out, value); }

}  // namespace qv
