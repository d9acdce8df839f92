// The command table: every command the pages can invoke, one row each, in the order of the
// areas that own them. A new command is registered by adding its row here (see
// app/command_row.h for the row's parts) and its work beside the other commands of its area.
#include "app/command_table.h"
#include "app/commands/library_checkpoint_commands.h"
#include "app/commands/library_crate_commands.h"
#include "app/commands/library_file_commands.h"
#include "app/commands/library_hot_cue_commands.h"
#include "app/commands/library_track_commands.h"
#include "app/commands/startup_commands.h"
#include "app/commands/telemetry_commands.h"

namespace qv {

const CommandTable& command_table() {
  static const CommandTable table({
      // Start-up
      sync_row("get_init_progress", args(), needs(), get_init_progress),
      // Telemetry
      sync_row("get_telemetry_bytes", args(), needs(gate::engine_or(telemetry_zero_bytes())), get_telemetry_bytes),
      // Track library: tracks, crates, hot cues, side files, session checkpoint
      async_row("get_tracks_by_ids", args(arg::I64List{"trackIds"}), needs(gate::library()), cmd::get_tracks_by_ids),
      async_row("list_crates", args(), needs(gate::library()), cmd::list_crates),
      sync_row("create_user_crate",
               args(arg::Str{"name"}, arg::Str{"colorHex"}, arg::Bool{"isSmart"}, arg::Str{"smartRulesJson"}),
               needs(gate::library()), cmd::create_user_crate),
      sync_row("update_user_crate",
               args(arg::I64{"crateId"}, arg::Str{"name"}, arg::Str{"colorHex"}, arg::Str{"smartRulesJson"}),
               needs(gate::library()), cmd::update_user_crate),
      sync_row("delete_user_crate", args(arg::I64{"crateId"}), needs(gate::library()), cmd::delete_user_crate),
      sync_row("add_tracks_to_crate", args(arg::I64{"crateId"}, arg::I64List{"trackIds"}), needs(gate::library()),
               cmd::add_tracks_to_crate),
      sync_row("remove_track_from_crate", args(arg::I64{"crateId"}, arg::I64{"trackId"}), needs(gate::library()),
               cmd::remove_track_from_crate),
      sync_row("update_track_metadata",
               args(arg::I64{"trackId"}, arg::Str{"title"}, arg::Str{"artist"}, arg::Str{"album"}, arg::Str{"genre"},
                    arg::F64{"bpm"}, arg::Str{"camelotKey"}),
               needs(gate::library()), cmd::update_track_metadata),
      sync_row("save_hot_cue",
               args(arg::I64{"trackId"}, arg::I32{"slotIndex"}, cmd::CueStartFrame{"startFrame"}, arg::Str{"label"},
                    arg::Str{"colorHex"}),
               needs(gate::library()), cmd::save_hot_cue),
      async_row("get_waveform_qvwf", args(arg::Str{"path"}), needs_no_state(), cmd::get_waveform_qvwf),
      async_row("get_track_lyrics_lrc", args(arg::Str{"path"}), needs_no_state(), cmd::get_track_lyrics_lrc),
      sync_row("save_session_checkpoint", args(arg::Str{"payloadJson"}, arg::Bool{"wasCleanExit"}),
               needs(gate::library()), cmd::save_session_checkpoint),
      sync_row("get_session_checkpoint", args(), needs(gate::library()), cmd::get_session_checkpoint),
      sync_row("dismiss_session_checkpoint", args(), needs(gate::library()), cmd::dismiss_session_checkpoint),
  });
  return table;
}

}  // namespace qv
