// The layout follows the beat count only; a phrase's content does not move its borders.
#include "analysis/phrases.h"

#include <algorithm>

namespace qv {
namespace {

struct PaletteRow {
  const char* label;
  const char* color_hex;
};
constexpr PaletteRow kPalette[] = {
    {"Intro", "#06B6D4"}, {"Build", "#3B82F6"},     {"Drop", "#EF4444"},
    {"Breakdown", "#A855F7"}, {"Outro", "#10B981"},
};
constexpr int32_t kMinBeatsForPhrases = 16;
constexpr int32_t kLongTrackBeats = 128;

}  // namespace

std::vector<Phrase> layout_phrases(int32_t total_beats) {
  std::vector<Phrase> phrases;
  if (total_beats < kMinBeatsForPhrases) return phrases;
  const int64_t length_beats = total_beats < kLongTrackBeats ? 16 : 32;
  phrases.reserve(static_cast<size_t>(total_beats / length_beats + 1));
  // 64-bit so that (k + 1) × length cannot overflow near the top of the i32 range.
  for (int64_t k = 0; k * length_beats < total_beats; ++k) {
    const PaletteRow& row = kPalette[k % std::size(kPalette)];
    phrases.push_back(Phrase{row.label, static_cast<int32_t>(k * length_beats),
                             static_cast<int32_t>(std::min<int64_t>((k + 1) * length_beats, total_beats)),
                             row.color_hex});
  }
  return phrases;
}

}  // namespace qv
