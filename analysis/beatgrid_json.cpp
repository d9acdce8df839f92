// Grid and phrase texts through the shared JSON writer and reader. The reader is strict about
// each anchor because a half-read grid would put beats in the wrong place; an empty grid only
// means the deck plays without one.
#include "analysis/beatgrid_json.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "common/json.h"

namespace qv {
namespace {

// The number kind is tested before `as_u64`, so a negative frame such as -1 gives nothing instead
// of wrapping to a huge position.
std::optional<uint64_t> read_sample_frame(const json::Value& v) {
  if (!v.is_integer() || v.number_kind() != json::Value::NumberKind::Unsigned) return std::nullopt;
  return v.as_u64();
}

// Each number kind is checked against its own end of the int32 range before the cast: 2147483648
// is refused, where a bare cast would turn it into a negative beat. Negative beats down to the
// int32 minimum are accepted.
std::optional<int32_t> read_beat_index(const json::Value& v) {
  if (!v.is_integer()) return std::nullopt;
  if (v.number_kind() == json::Value::NumberKind::Unsigned) {
    if (v.as_u64() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return static_cast<int32_t>(v.as_u64());
  }
  if (v.as_i64() < std::numeric_limits<int32_t>::min()) return std::nullopt;
  return static_cast<int32_t>(v.as_i64());
}

// Whole numbers pass as well, so 128 reads as 128.0. The value's range is not checked here.
std::optional<double> read_bpm(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.as_double();
}

std::optional<GridAnchor> read_anchor_fields(const json::Value& frame, const json::Value& beat,
                                             const json::Value& bpm) {
  const auto f = read_sample_frame(frame);
  const auto b = read_beat_index(beat);
  const auto t = read_bpm(bpm);
  if (!f || !b || !t) return std::nullopt;
  return GridAnchor{*f, *b, *t};
}

// Both forms end in `read_anchor_fields`, so a list and an object obey the same rules for each
// value.
std::optional<GridAnchor> read_anchor(const json::Value& element) {
  if (element.is_array()) {
    const auto& items = element.items();
    if (items.size() != 3) return std::nullopt;
    return read_anchor_fields(items[0], items[1], items[2]);
  }
  if (!element.is_object()) return std::nullopt;
  const json::Value* frame = nullptr;
  const json::Value* beat = nullptr;
  const json::Value* bpm = nullptr;
  for (const json::Member& m : element.members()) {
    // `slot` is the address of the pointer this key fills, so a non-null `*slot` means the key
    // came before. Other keys have no slot and may repeat freely.
    const json::Value** slot = m.key == "sample_frame" ? &frame
                               : m.key == "beat_index" ? &beat
                               : m.key == "bpm"        ? &bpm
                                                       : nullptr;
    if (!slot) continue;
    if (*slot) return std::nullopt;  // a repeated key
    *slot = &m.value;
  }
  if (!frame || !beat || !bpm) return std::nullopt;
  return read_anchor_fields(*frame, *beat, *bpm);
}

}  // namespace

// The keys must stay those `read_anchor` matches, or grids written here read back as empty.
std::string grid_anchors_json(std::span<const GridAnchor> anchors) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const GridAnchor& a : anchors) {
    w.begin_object();
    w.field("sample_frame", a.sample_frame);
    w.field("beat_index", a.beat_index);
    w.field("bpm", a.bpm);
    w.end_object();
  }
  w.end_array();
  return out;
}

// The span views `anchor` in place as a list of one; nothing outlives the call.
std::string serialize_grid_anchor(const GridAnchor& anchor) {
  return grid_anchors_json(std::span<const GridAnchor>(&anchor, 1));
}

// Phrases are written in the order given; gaps or overlaps between them are not checked.
std::string phrases_json(std::span<const Phrase> phrases) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const Phrase& p : phrases) {
    w.begin_object();
    w.field("label", p.label);
    w.field("start_beat", p.start_beat);
    w.field("end_beat", p.end_beat);
    w.field("color_hex", p.color_hex);
    w.end_object();
  }
  w.end_array();
  return out;
}

std::vector<GridAnchor> parse_grid_anchors(std::string_view text) {
  json::ParseOptions options;
  options.keep_duplicate_keys = true;  // a repeated key is an error, so every one must be seen
  Result<json::Value> parsed = json::parse(text, options);
  // Failure is tested first, since `parsed->` needs a value. A valid "[]" gives the same empty
  // result as a broken text, so the caller cannot tell them apart.
  if (!parsed || !parsed->is_array()) return {};
  std::vector<GridAnchor> anchors;
  anchors.reserve(parsed->items().size());
  for (const json::Value& element : parsed->items()) {
    std::optional<GridAnchor> anchor = read_anchor(element);
    // Anchors already read are dropped too: [[0,0,128],[5,"x",128]] gives no anchors, not one.
    if (!anchor) return {};
    anchors.push_back(*anchor);
  }
  return anchors;
}

}  // namespace qv
