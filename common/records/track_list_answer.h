// Answers that list tracks (the lookup by ids, the search) are built within one budget: a
// request whose answer would pass it is refused while its tracks are gathered, before the
// answer takes the memory. Used on the thread that finishes the command (the blocking pool).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/records/track_record.h"
#include "common/result.h"

namespace qv {

inline constexpr size_t kAnswerBudgetBytes = size_t{64} << 20;
// For callers that gather tracks without answering them (the gig check).
inline constexpr size_t kNoAnswerBudget = std::numeric_limits<size_t>::max();
inline constexpr const char* answer_too_large_message = "Answer too large: ask for fewer tracks";

// The fewest bytes the track's record takes in an answer: its keys and punctuation, each
// number at its shortest and its texts as they are (escapes only add to them), cues included.
size_t track_record_least_size(const TrackRecord& track);
// The same for one cue inside its track's record, the comma before it included.
size_t cue_record_least_size(const CueRecord& cue);

// Counts the least size of a list answer as its records are gathered.
class TrackAnswerBudget {
 public:
  explicit TrackAnswerBudget(size_t limit) : limit_(limit) {}

  // Counts `times` more records of the track in the list; false once the answer would pass
  // the limit.
  bool count(const TrackRecord& track, size_t times = 1) {
    // Each record but the first also takes a comma, counted with the record.
    return add(track_record_least_size(track) + 1, times);
  }
  // Counts cues attached to a record that was counted without them.
  bool count_cues(const std::vector<CueRecord>& cues, size_t times = 1);

  size_t least_bytes() const { return least_bytes_; }

 private:
  bool add(size_t bytes, size_t times);

  size_t limit_;
  size_t least_bytes_ = 1;  // "[" and "]", less the comma that the first record does not take
};

// The list answer: the records of tracks[order[0]], tracks[order[1]], … (a record named again
// is copied from where the answer first holds it), or "Answer too large: ask for fewer
// tracks" as soon as the text would pass `limit`.
Result<std::string> write_track_list_answer(std::span<const TrackRecord> tracks, std::span<const uint32_t> order,
                                            size_t limit);
// Every track once, in list order.
Result<std::string> write_track_list_answer(std::span<const TrackRecord> tracks, size_t limit);

}  // namespace qv
