// Camelot keys: the 24-row key table (index, Camelot code, key name, tonic) and the parser the
// library's harmonic search reads codes with. Any thread; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

// One row of the key table. Minor keys have indexes 0 to 11 and the letter A, major keys 12 to
// 23 and the letter B; the index is the Camelot number − 1, plus 12 for B.
struct KeyTableRow {
  int32_t key_index;
  const char* camelot_key;
  const char* musical_key;
  int tonic;  // pitch class, 0 = C … 11 = B
};

const KeyTableRow& key_table_row(int32_t key_index);  // 0 to 23
// The row of the minor (A) or major (B) key on `tonic`.
const KeyTableRow& key_for_tonic(int tonic, bool major);

struct CamelotKey {
  int32_t number = 0;  // 1 to 12
  char letter = 'A';   // 'A' minor, 'B' major
  friend bool operator==(const CamelotKey&, const CamelotKey&) = default;
};

// " 8a " → 8A, "08A" → 8A, "+8B" → 8B; anything else that is not a code (13A, 0A, -8A, 8C,
// "8 A", …) gives nothing.
std::optional<CamelotKey> parse_camelot_key(std::string_view text);

}  // namespace qv
