// Writer of CrateRecord: its six keys in field order. Runs on the answering thread.
#include "common/records/crate_record.h"

namespace qv {

void write_crate_record(json::Writer& w, const CrateRecord& crate) {
  w.begin_object();
  w.field("id", crate.id);
  w.field("name", crate.name);
  w.field("color_hex", crate.color_hex);
  w.field("is_smart_crate", crate.is_smart_crate);
  w.field("smart_rules_json", crate.smart_rules_json);
  w.field("track_count", crate.track_count);
  w.end_object();
}

void serialize_crate_record(const CrateRecord& crate, std::string& out) {
  json::Writer w(out);
  write_crate_record(w, crate);
}

}  // namespace qv
