// CrateRecord: a crate with the number of tracks placed in it, as the library stores it and
// the front end receives it, and its compact JSON writer. Written on the answering thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

namespace qv {

struct CrateRecord {
  int64_t id = 0;
  std::string name;
  std::string color_hex;
  bool is_smart_crate = false;
  std::string smart_rules_json = "{}";  // the rules as JSON text, "{}" when there are none
  int64_t track_count = 0;              // membership rows only, not tracks matching smart rules
};

// Appends the crate as one compact JSON object of six keys.
void serialize_crate_record(const CrateRecord& crate, std::string& out);
void write_crate_record(json::Writer& writer, const CrateRecord& crate);

}  // namespace qv
