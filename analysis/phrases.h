// The fixed phrase layout laid over a track's beats: sections of 16 or 32 beats from the first
// beat, named and coloured from a five-row palette. Analysis threads; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// One section of a track, counted in beats from the first beat; `end_beat` is the beat after
// its last one.
struct Phrase {
  std::string label;
  int32_t start_beat = 0;
  int32_t end_beat = 0;
  std::string color_hex;
  friend bool operator==(const Phrase&, const Phrase&) = default;
};

// Sections for a track of `total_beats` beats: none below 16 beats, 16-beat sections below 128
// beats, 32-beat sections from there on; the last one ends at `total_beats`.
std::vector<Phrase> layout_phrases(int32_t total_beats);

}  // namespace qv
