// Crates and smart crates: the rows of `crates` and the memberships in `crate_tracks`, and the
// work of the crate commands. Called from commands (window event loop, blocking pool) and the
// start-up thread; each operation takes the library's lock for its own statements.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/crate_record.h"
#include "common/result.h"
#include "library/track_library.h"

namespace qv {

// Regular crates first, then smart crates, each by id.
Result<std::vector<CrateRecord>> library_list_crates(TrackLibrary& library);
// "Query returned no rows" for an unknown id.
Result<CrateRecord> library_get_crate(TrackLibrary& library, int64_t crate_id);
// Stores the texts as given; answers the new crate's id.
Result<int64_t> library_insert_crate(TrackLibrary& library, std::string_view name,
                                     std::string_view color_hex, bool is_smart_crate,
                                     std::string_view smart_rules_json);
// Changes name, colour and rules (never the kind) and answers the crate read back.
Result<CrateRecord> library_update_crate(TrackLibrary& library, int64_t crate_id, std::string_view name,
                                      std::string_view color_hex, std::string_view smart_rules_json);
// Removes the memberships and the crate in one transaction; an unknown id is no error.
Status library_delete_crate(TrackLibrary& library, int64_t crate_id);
// Appends the tracks after the crate's highest position in one transaction and answers how
// many were new; any failure rolls the whole call back.
Result<uint64_t> library_add_tracks_to_crate(TrackLibrary& library, int64_t crate_id,
                                             std::span<const int64_t> track_ids);
Status library_remove_track_from_crate(TrackLibrary& library, int64_t crate_id, int64_t track_id);

// The work of `create_user_crate` and `update_user_crate`: the name loses surrounding white
// space, then the crate is written and read back.
Result<CrateRecord> create_user_crate(TrackLibrary& library, std::string_view name, std::string_view color_hex,
                                   bool is_smart, std::string_view smart_rules_json);
Result<CrateRecord> update_user_crate(TrackLibrary& library, int64_t crate_id, std::string_view name,
                                   std::string_view color_hex, std::string_view smart_rules_json);

}  // namespace qv
