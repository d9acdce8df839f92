// The key table and the Camelot parser. White space is trimmed in the Unicode sense, since
// codes come from file tags and the user's filter field.
#include "analysis/camelot_key.h"

#include <array>
#include <charconv>
#include <string>

namespace qv {
namespace {

constexpr std::array<KeyTableRow, 24> kKeyTable = {{
    {0, "1A", "G#m", 8},   {1, "2A", "Ebm", 3},  {2, "3A", "Bbm", 10}, {3, "4A", "Fm", 5},
    {4, "5A", "Cm", 0},    {5, "6A", "Gm", 7},   {6, "7A", "Dm", 2},   {7, "8A", "Am", 9},
    {8, "9A", "Em", 4},    {9, "10A", "Bm", 11}, {10, "11A", "F#m", 6}, {11, "12A", "C#m", 1},
    {12, "1B", "B", 11},   {13, "2B", "F#", 6},  {14, "3B", "Db", 1},  {15, "4B", "Ab", 8},
    {16, "5B", "Eb", 3},   {17, "6B", "Bb", 10}, {18, "7B", "F", 5},   {19, "8B", "C", 0},
    {20, "9B", "G", 7},    {21, "10B", "D", 2},  {22, "11B", "A", 9},  {23, "12B", "E", 4},
}};

// Length of the UTF-8 white-space character at the start of `s`, 0 when there is none.
size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;  // U+0085, U+00A0
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
      return 3;  // U+2000–U+200A, U+2028, U+2029, U+202F
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the UTF-8 white-space character that ends `s`, 0 when there is none.
size_t trailing_space(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    if (leading_space(tail) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (const size_t n = leading_space(s)) s.remove_prefix(n);
  while (const size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

}  // namespace

const KeyTableRow& key_table_row(int32_t key_index) {
  return kKeyTable[static_cast<size_t>(key_index < 0 ? 0 : key_index > 23 ? 23 : key_index)];
}

const KeyTableRow& key_for_tonic(int tonic, bool major) {
  const size_t first = major ? 12 : 0;
  for (size_t i = first; i < first + 12; ++i) {
    if (kKeyTable[i].tonic == tonic) return kKeyTable[i];
  }
  return kKeyTable[7];
}

std::optional<CamelotKey> parse_camelot_key(std::string_view text) {
  // Upper-casing only matters for ASCII here: no other character upper-cases to a digit, a
  // sign, A or B, so anything else fails either way.
  std::string code(trim(text));
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (code.size() < 2) return std::nullopt;
  const char letter = code.back();
  if (letter != 'A' && letter != 'B') return std::nullopt;

  std::string_view digits(code.data(), code.size() - 1);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;  // blanks, a second sign
  }
  int32_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) number = -number;
  if (number < 1 || number > 12) return std::nullopt;
  return CamelotKey{number, letter};
}

}  // namespace qv
