// The command table: every command the pages can invoke, one row each, in the order of the
// areas that own them. A new command is registered by adding its row here (see
// app/command_row.h for the row's parts) and its work beside the other commands of its area.
#include "app/command_table.h"
#include "app/commands/audio_device_commands.h"
#include "app/commands/autoplay_commands.h"
#include "app/commands/booth_commands.h"
#include "app/commands/controller_commands.h"
#include "app/commands/deck_commands.h"
#include "app/commands/deck_state_commands.h"
#include "app/commands/display_settings_commands.h"
#include "app/commands/gig_commands.h"
#include "app/commands/library_checkpoint_commands.h"
#include "app/commands/library_crate_commands.h"
#include "app/commands/library_file_commands.h"
#include "app/commands/library_hot_cue_commands.h"
#include "app/commands/library_import_commands.h"
#include "app/commands/library_search_commands.h"
#include "app/commands/library_track_commands.h"
#include "app/commands/load_commands.h"
#include "app/commands/mixer_commands.h"
#include "app/commands/param_commands.h"
#include "app/commands/playlist_commands.h"
#include "app/commands/recording_commands.h"
#include "app/commands/stage_commands.h"
#include "app/commands/startup_commands.h"
#include "app/commands/stem_commands.h"
#include "app/commands/telemetry_commands.h"

namespace qv {

// Ties each command name a page can send to the readers of its arguments, the gates it must pass
// and the function that does its work. The gates fill the context before the handler runs, and
// handlers such as run_quorscript dereference ctx.engine without a test, so a row must name a gate
// for each component its handler uses that way. Three row kinds decide where the work runs:
// sync_row on the event loop, pool_row on the blocking pool, async_row as a task that can wait for
// blocking work. Handlers that read or write files therefore belong in pool_row or async_row.
const CommandTable& command_table() {
  // The args of a row stand in the order of the handler's parameters after the context:
  // deck_loop_roll reads deck, beats, active and takes uint64_t, double, bool. Neighbours of one
  // type, such as quantize and playImmediately, can be swapped here without a compile error, so
  // check the order against the handler. The quoted names are the keys the pages send; renaming
  // one breaks its callers. Gate order matters too: with library and engine both missing,
  // import_audio_files answers for the library. An `_or` gate gives its own answer instead of an
  // error, so refresh_midi_ports answers 0 when controllers or engine are missing.
  static const CommandTable table({
      // Start-up, and the page's display settings (kept from the first moment: a page reads
      // them before it shows anything; both read and write a file, off the event loop)
      sync_row("get_init_progress", args(), needs(), get_init_progress),
      pool_row("get_display_settings", args(), needs(), cmd::get_display_settings),
      pool_row("keep_display_setting", args(arg::Str{"key"}, arg::OptStr{"value"}), needs(), cmd::keep_display_setting),

      // Parameters: without an engine they answer null and write nothing.
      sync_row("set_deck_param", args(arg::U64{"deck"}, arg::DeckParamName{"param"}, arg::F32{"value"}),
               needs(gate::engine_or(CommandAnswer::null())), set_deck_param),
      sync_row("set_fx_param", args(arg::U64{"unit"}, arg::FxParamName{"param"}, arg::F32{"value"}),
               needs(gate::engine_or(CommandAnswer::null())), set_fx_param),
      sync_row("set_global_param", args(arg::GlobalParamName{"param"}, arg::F32{"value"}),
               needs(gate::engine_or(CommandAnswer::null())), set_global_param),
      sync_row("set_master_deck", args(arg::U64{"deck"}), needs(gate::engine_or(CommandAnswer::null())),
               set_master_deck),
      sync_row("get_params", args(), needs(gate::engine()), get_params),

      // Which page drives autoplay
      sync_row("autoplay_drive", args(arg::Str{"page"}, arg::Str{"ask"}), needs(), cmd::autoplay_drive),

      // Deck actions
      sync_row("trigger_sync_snap", args(arg::U64{"deck"}), needs(gate::deck_index(), gate::engine()),
               trigger_sync_snap),
      sync_row("trigger_hot_cue",
               args(arg::U64{"deck"}, arg::U64{"targetFrame"}, arg::Bool{"quantize"}, arg::Bool{"playImmediately"}),
               needs(gate::engine()), trigger_hot_cue),
      sync_row("deck_cue_action", args(arg::U64{"deck"}, arg::Bool{"setNew"}, arg::Bool{"playWhileHeld"}),
               needs(gate::engine()), deck_cue_action),
      sync_row("deck_seek", args(arg::U64{"deck"}, arg::U64{"targetFrame"}), needs(gate::engine()), deck_seek),
      sync_row("deck_beat_jump", args(arg::U64{"deck"}, arg::F64{"beats"}), needs(gate::engine()), deck_beat_jump),
      sync_row("deck_auto_loop", args(arg::U64{"deck"}, arg::F64{"beats"}), needs(gate::engine()), deck_auto_loop),
      sync_row("deck_loop_roll", args(arg::U64{"deck"}, arg::F64{"beats"}, arg::Bool{"active"}),
               needs(gate::engine()), deck_loop_roll),
      sync_row("deck_loop_scale", args(arg::U64{"deck"}, arg::F64{"factor"}), needs(gate::engine()),
               deck_loop_scale),
      sync_row("deck_exit_loop", args(arg::U64{"deck"}), needs(gate::engine()), deck_exit_loop),

      // Mixer and sampler
      sync_row("set_sandbox_mode", args(arg::Bool{"enabled"}), needs(gate::engine()), set_sandbox_mode),
      sync_row("trigger_sampler_pad", args(arg::U64{"slotIndex"}, arg::F32{"velocity"}, arg::Bool{"looping"}),
               needs(gate::engine()), trigger_sampler_pad),

      // Telemetry
      sync_row("get_telemetry_bytes", args(), needs(gate::engine_or(telemetry_zero_bytes())), get_telemetry_bytes),

      // Audio devices
      sync_row("list_audio_devices", args(), needs_no_state(), list_audio_devices),
      sync_row("get_audio_config", args(), needs(gate::engine()), get_audio_config),
      sync_row("set_audio_device", args(arg::Str{"deviceId"}), needs(gate::engine()), set_audio_device),

      // Booth lock, gig health and the mix recording
      async_row("toggle_recording", args(), needs(gate::engine(), gate::library()), cmd::toggle_recording),
      sync_row("set_booth_lock", args(arg::Bool{"enabled"}), needs(gate::engine()), cmd::set_booth_lock),
      sync_row("get_gig_health_status", args(), needs(), cmd::get_gig_health_status),

      // Deck loading
      async_row("load_track_to_deck", args(arg::U64{"deck"}, arg::I64{"trackId"}),
                needs(gate::deck_index(), gate::engine(), gate::library(), gate::stems_manager()),
                cmd::load_track_to_deck),
      sync_row("get_deck_states", args(), needs(gate::engine()), cmd::get_deck_states),

      // Track library: tracks, crates, hot cues, side files, session checkpoint. Edits that carry
      // texts (crates, track tags, cue labels, the checkpoint's whole session) run on the pool,
      // off the event loop: a page's megabytes of text never hold another page's knob.
      async_row("get_tracks_by_ids", args(arg::I64List{"trackIds"}), needs(gate::library()), cmd::get_tracks_by_ids),
      async_row("list_crates", args(), needs(gate::library()), cmd::list_crates),
      pool_row("create_user_crate",
               args(arg::Str{"name"}, arg::ColourHex{"colorHex"}, arg::Bool{"isSmart"}, arg::Str{"smartRulesJson"}),
               needs(gate::library()), cmd::create_user_crate),
      pool_row("update_user_crate",
               args(arg::I64{"crateId"}, arg::Str{"name"}, arg::ColourHex{"colorHex"}, arg::Str{"smartRulesJson"}),
               needs(gate::library()), cmd::update_user_crate),
      pool_row("delete_user_crate", args(arg::I64{"crateId"}), needs(gate::library()), cmd::delete_user_crate),
      pool_row("add_tracks_to_crate", args(arg::I64{"crateId"}, arg::I64List{"trackIds"}), needs(gate::library()),
               cmd::add_tracks_to_crate),
      pool_row("remove_track_from_crate", args(arg::I64{"crateId"}, arg::I64{"trackId"}), needs(gate::library()),
               cmd::remove_track_from_crate),
      pool_row("update_track_metadata",
               args(arg::I64{"trackId"}, arg::Str{"title"}, arg::Str{"artist"}, arg::Str{"album"}, arg::Str{"genre"},
                    arg::OptF64{"bpm"}, arg::OptStr{"camelotKey"}),
               needs(gate::library()), cmd::update_track_metadata),
      pool_row("save_hot_cue",
               args(arg::I64{"trackId"}, arg::I32{"slotIndex"}, cmd::CueStartFrame{"startFrame"}, arg::Str{"label"},
                    arg::Str{"colorHex"}),
               needs(gate::library()), cmd::save_hot_cue),
      async_row("get_waveform_qvwf", args(arg::Str{"path"}), needs_no_state(), cmd::get_waveform_qvwf),
      async_row("get_track_lyrics_lrc", args(arg::Str{"path"}), needs_no_state(), cmd::get_track_lyrics_lrc),
      pool_row("save_session_checkpoint", args(arg::Str{"payloadJson"}, arg::Bool{"wasCleanExit"}),
               needs(gate::library()), cmd::save_session_checkpoint),
      pool_row("get_session_checkpoint", args(), needs(gate::library()), cmd::get_session_checkpoint),
      pool_row("dismiss_session_checkpoint", args(), needs(gate::library()), cmd::dismiss_session_checkpoint),

      // Track library: search, import (the quick imports test the library before the engine), gig check
      async_row("search_tracks", args(arg::Record<TrackSearchFilter>{"filter"}), needs(gate::library()),
                cmd::search_tracks),
      async_row("count_library_tracks", args(), needs(gate::library()), cmd::count_library_tracks),
      async_row("scan_music_folder", args(arg::Str{"folderPath"}), needs(gate::library()), cmd::scan_music_folder),
      async_row("import_audio_files", args(arg::StrList{"paths"}), needs(gate::library(), gate::engine()),
                cmd::import_audio_files),
      async_row("pick_and_import_audio_files", args(), needs(gate::library(), gate::engine()),
                cmd::pick_and_import_audio_files),
      async_row("pick_and_import_folder", args(), needs(gate::library(), gate::engine()), cmd::pick_and_import_folder),
      async_row("verify_crate_for_gig", args(arg::OptI64{"crateId"}), needs(gate::library(), gate::engine()),
                cmd::verify_crate_for_gig),

      // Saved playlists: the internal store (on the pool: files of many megabytes), entry
      // resolution (library before engine), dialogs
      pool_row("list_saved_playlists", args(), needs(gate::library()), cmd::list_saved_playlists),
      pool_row("save_internal_playlist", args(cmd::PlaylistArg{"playlist"}), needs(gate::library()),
               cmd::save_internal_playlist),
      pool_row("load_internal_playlist", args(arg::Str{"id"}), needs(gate::library()), cmd::load_internal_playlist),
      pool_row("delete_internal_playlist", args(arg::Str{"id"}), needs(gate::library()),
               cmd::delete_internal_playlist),
      async_row("resolve_playlist_entries",
                args(arg::Record<std::vector<SavedPlaylistEntry>>{"entries"}, arg::Str{"baseFolder"}),
                needs(gate::library(), gate::engine()), cmd::resolve_playlist_entries),
      async_row("pick_folder_dialog", args(arg::OptStr{"defaultPath"}, arg::OptStr{"title"}), needs_no_state(),
                cmd::pick_folder_dialog),
      async_row("open_playlist_dialog", args(), needs_no_state(), cmd::open_playlist_dialog),
      async_row("export_playlist_dialog", args(cmd::PlaylistArg{"playlist"}), needs_no_state(),
                cmd::export_playlist_dialog),

      // Stems: capabilities, models and their download
      sync_row("get_stem_capabilities", args(), needs(gate::stems_manager()), cmd::get_stem_capabilities),
      sync_row("list_stem_model_catalog", args(), needs_no_state(), cmd::list_stem_model_catalog),
      sync_row("get_stem_model_manifest", args(), needs(gate::stems_manager()), cmd::get_stem_model_manifest),
      sync_row("set_active_stem_model", args(arg::OptStr{"modelId"}), needs(gate::stems_manager()),
               cmd::set_active_stem_model),
      sync_row("delete_stem_model", args(arg::Str{"modelId"}), needs(gate::stems_manager()), cmd::delete_stem_model),
      sync_row("get_stem_download_status", args(), needs(gate::stems_manager()), cmd::get_stem_download_status),
      sync_row("start_stem_model_download", args(arg::Str{"modelId"}), needs(gate::stems_manager()),
               cmd::start_stem_model_download),
      sync_row("cancel_stem_model_download", args(), needs(gate::stems_manager_or(CommandAnswer::null())),
               cmd::cancel_stem_model_download),

      // Controllers: without their components the list-like answers are empty, null or 0. A bind
      // writes the mapping file, on the pool.
      sync_row("list_hardware_controllers", args(), needs(gate::controllers_or(CommandAnswer::json("[]"))),
               cmd::list_hardware_controllers),
      sync_row("refresh_midi_ports", args(),
               needs(gate::controllers_or(CommandAnswer::json("0")), gate::engine_or(CommandAnswer::json("0"))),
               cmd::refresh_midi_ports),
      sync_row("get_midi_mappings", args(), needs(gate::controllers_or(CommandAnswer::json("[]"))),
               cmd::get_midi_mappings),
      sync_row("get_last_learned_midi", args(), needs(gate::controllers_or(CommandAnswer::null())),
               cmd::get_last_learned_midi),
      pool_row("bind_last_learned_midi", args(arg::Str{"script"}, arg::Bool{"isContinuous"}),
               needs(gate::library(), gate::controllers()), cmd::bind_last_learned_midi),
      sync_row("run_quorscript", args(arg::Str{"script"}), needs(gate::engine()), cmd::run_quorscript),

      // Stage window
      async_row("toggle_stage_window", args(), needs_no_state(), cmd::toggle_stage_window),
      async_row("close_stage_window", args(), needs_no_state(), cmd::close_stage_window),
      async_row("set_stage_fullscreen", args(arg::Bool{"fullscreen"}), needs_no_state(), cmd::set_stage_fullscreen),
      sync_row("is_stage_window_open", args(), needs_no_state(), cmd::is_stage_window_open),
  });
  // The static local is built by the first call, under the language's guarantee that threads
  // arriving together wait for one construction; later calls only return it. Fallback answers
  // written in the rows, such as telemetry_zero_bytes(), are thus evaluated once and not per
  // command. The table is const and lives until the program's static objects are destroyed, so a
  // caller may keep the reference, but a destructor that runs at exit should not count on it.
  return table;
}

}  // namespace qv
