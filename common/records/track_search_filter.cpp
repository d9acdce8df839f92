// Reader of TrackSearchFilter on the shared record algorithm.
#include "common/records/track_search_filter.h"

namespace qv {
namespace {

using json::Need;

constexpr json::Field<TrackSearchFilter> kFilterFields[] = {
    json::field<&TrackSearchFilter::query>("query"),
    json::field<&TrackSearchFilter::crate_id>("crate_id", Need::Optional),
    json::field<&TrackSearchFilter::stems_only>("stems_only"),
    json::field<&TrackSearchFilter::bpm_min>("bpm_min", Need::Optional),
    json::field<&TrackSearchFilter::bpm_max>("bpm_max", Need::Optional),
    json::field<&TrackSearchFilter::camelot_key>("camelot_key", Need::Optional),
    json::field<&TrackSearchFilter::master_camelot>("master_camelot", Need::Optional),
    json::field<&TrackSearchFilter::harmonic_only>("harmonic_only"),
    json::field<&TrackSearchFilter::limit>("limit"),
};
// The array form holds all nine values or is refused.
constexpr json::RecordLayout<TrackSearchFilter> kFilterLayout{"TrackSearchFilter", kFilterFields, 9};

}  // namespace

Status read_value(json::Source source, const json::Value& v, TrackSearchFilter& out) {
  return json::read_record(source, v, kFilterLayout, out);
}

}  // namespace qv
