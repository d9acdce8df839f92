// The track answer budget: least sizes counted from the records' texts, and the list writer
// that stops once its text passes the limit. Runs on the thread that finishes the command.
#include "common/records/track_list_answer.h"

#include <algorithm>

namespace qv {
namespace {

// What a record writes besides its texts, at its shortest: every number written as one digit
// (a float as "0.0"), the boolean as "true", every text empty and no cues.
size_t bare_track_size() {
  static const size_t size = [] {
    TrackRecord bare;
    bare.key_index = 0;
    bare.grid_anchors_json.clear();
    bare.phrases_json.clear();
    bare.has_video = true;
    std::string out;
    serialize_track_record(bare, out);
    return out.size();
  }();
  return size;
}

size_t bare_cue_size() {
  static const size_t size = [] {
    std::string out;
    serialize_cue_rows({CueRecord{}}, out);
    std::string none;
    serialize_cue_rows({}, none);
    return out.size() - none.size() + 1;  // and the comma before any but the first
  }();
  return size;
}

size_t cue_texts(const CueRecord& c) { return c.cue_type.size() + c.label.size() + c.color_hex.size(); }

size_t track_texts(const TrackRecord& t) {
  return t.file_path.size() + t.file_hash_sha256.size() + t.title.size() + t.artist.size() + t.album.size() +
         t.genre.size() + t.comment.size() + t.camelot_key.size() + t.musical_key.size() +
         t.grid_anchors_json.size() + t.phrases_json.size() + t.waveform_cache_path.size() +
         t.stem_cache_path.size() + t.lyrics_lrc_path.size();
}

size_t cues_least_size(const std::vector<CueRecord>& cues) {
  size_t bytes = 0;
  for (const CueRecord& c : cues) bytes += cue_record_least_size(c);
  return bytes;
}

template <class IndexAt>
Result<std::string> write_list(std::span<const TrackRecord> tracks, size_t count, IndexAt index_at, size_t limit) {
  // Where the answer already holds each record's text: a record named again is copied, not
  // written again.
  struct Written {
    size_t offset = 0;
    size_t length = 0;
  };
  std::vector<Written> written(tracks.size());
  TrackAnswerBudget least(kNoAnswerBudget);
  for (size_t i = 0; i < count; ++i) (void)least.count(tracks[index_at(i)]);
  if (least.least_bytes() > limit) return make_error(answer_too_large_message);

  std::string out;
  // Escapes come on top of the least size; an eighth more covers most texts in one allocation.
  out.reserve(std::min(limit, least.least_bytes() + least.least_bytes() / 8));
  out += '[';
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    Written& w = written[index_at(i)];
    if (w.length > 0) {
      if (out.size() + w.length >= limit) return make_error(answer_too_large_message);
      out.append(out, w.offset, w.length);
    } else {
      w.offset = out.size();
      serialize_track_record(tracks[index_at(i)], out);
      w.length = out.size() - w.offset;
      if (out.size() >= limit) return make_error(answer_too_large_message);
    }
  }
  out += ']';
  return out;
}

}  // namespace

size_t cue_record_least_size(const CueRecord& cue) { return bare_cue_size() + cue_texts(cue); }

size_t track_record_least_size(const TrackRecord& track) {
  // The cues' array "[]" is in the bare record; the first cue takes no comma.
  const size_t cues = track.cues.empty() ? 0 : cues_least_size(track.cues) - 1;
  return bare_track_size() + track_texts(track) + cues;
}

bool TrackAnswerBudget::count_cues(const std::vector<CueRecord>& cues, size_t times) {
  // The first cue of a record counted without cues takes no comma.
  return add(cues.empty() ? 0 : cues_least_size(cues) - 1, times);
}

bool TrackAnswerBudget::add(size_t bytes, size_t times) {
  if (times > 0 && bytes > (kNoAnswerBudget - least_bytes_) / times) {
    least_bytes_ = kNoAnswerBudget;
  } else {
    least_bytes_ += bytes * times;
  }
  return least_bytes_ <= limit_;
}

Result<std::string> write_track_list_answer(std::span<const TrackRecord> tracks, std::span<const uint32_t> order,
                                            size_t limit) {
  return write_list(tracks, order.size(), [order](size_t i) { return order[i]; }, limit);
}

Result<std::string> write_track_list_answer(std::span<const TrackRecord> tracks, size_t limit) {
  return write_list(tracks, tracks.size(), [](size_t i) { return i; }, limit);
}

}  // namespace qv
