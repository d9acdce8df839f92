// Every command method of the client against a fake bridge: one table of command names and
// argument keys, so a misspelt command or key fails here rather than in the program.
import { describe, expect, it } from "vitest";
import { createBackendApi, type BackendApi } from "./backendApi";
import { connectBridge } from "./bridgeClient";
import { FakeBridgeSocket } from "./fakeBridgeSocket";
import type { SavedPlaylistEntry, SavedPlaylistPayload } from "./records";

const entry: SavedPlaylistEntry = {
  relative_path: "Rock/a.flac",
  original_path: "/home/dj/Music/Rock/a.flac",
  file_name: "a.flac",
  title: "A",
  artist: "B",
  album: "",
  genre: "",
  duration_sec: 1,
  bpm: 120,
  camelot_key: "8A",
};
const playlist: SavedPlaylistPayload = { version: 1, name: "Set", base_folder: "/home/dj/Music", saved_at: "2026-01-01T00:00:00.000Z", entries: [entry] };

type Call = [method: keyof BackendApi, args: unknown[], cmd: string, sent: Record<string, unknown>];

const COMMANDS: Call[] = [
  ["getInitProgress", [], "get_init_progress", {}],
  ["getDisplaySettings", [], "get_display_settings", {}],
  ["keepDisplaySetting", ["quorvane.ui.lastLayout", "4-deck"], "keep_display_setting", { key: "quorvane.ui.lastLayout", value: "4-deck" }],
  ["setGlobalParam", ["CrossfaderPos", -1], "set_global_param", { param: "CrossfaderPos", value: -1 }],
  ["setDeckParam", [2, "ChannelFader", 0.5], "set_deck_param", { deck: 2, param: "ChannelFader", value: 0.5 }],
  ["setFxParam", [1, "WetDry", 0.3], "set_fx_param", { unit: 1, param: "WetDry", value: 0.3 }],
  ["getParams", [], "get_params", {}],
  ["setMasterDeck", [3], "set_master_deck", { deck: 3 }],
  ["triggerSyncSnap", [1], "trigger_sync_snap", { deck: 1 }],
  ["autoplayDrive", ["p1", "beat"], "autoplay_drive", { page: "p1", ask: "beat" }],
  ["triggerHotCue", [0, 4410, true, false], "trigger_hot_cue", { deck: 0, targetFrame: 4410, quantize: true, playImmediately: false }],
  ["deckCueAction", [1, false, true], "deck_cue_action", { deck: 1, setNew: false, playWhileHeld: true }],
  ["deckSeek", [0, 0], "deck_seek", { deck: 0, targetFrame: 0 }],
  ["deckBeatJump", [0, -4], "deck_beat_jump", { deck: 0, beats: -4 }],
  ["deckAutoLoop", [1, 8], "deck_auto_loop", { deck: 1, beats: 8 }],
  ["deckLoopRoll", [1, 0.25, true], "deck_loop_roll", { deck: 1, beats: 0.25, active: true }],
  ["deckLoopScale", [0, 2], "deck_loop_scale", { deck: 0, factor: 2 }],
  ["deckExitLoop", [2], "deck_exit_loop", { deck: 2 }],
  ["setSandboxMode", [true], "set_sandbox_mode", { enabled: true }],
  ["triggerSamplerPad", [3], "trigger_sampler_pad", { slotIndex: 3, velocity: 1, looping: false }],
  ["setBoothLock", [false], "set_booth_lock", { enabled: false }],
  ["toggleRecording", [], "toggle_recording", {}],
  ["loadTrackToDeck", [1, 42], "load_track_to_deck", { deck: 1, trackId: 42 }],
  ["getDeckStates", [], "get_deck_states", {}],
  ["getWaveformQvwf", ["/w/a.qvwf"], "get_waveform_qvwf", { path: "/w/a.qvwf" }],
  ["getTrackLyricsLrc", ["/m/a.lrc"], "get_track_lyrics_lrc", { path: "/m/a.lrc" }],
  ["getTracksByIds", [[1, 2]], "get_tracks_by_ids", { trackIds: [1, 2] }],
  [
    "updateTrackMetadata",
    [7, "T", "A", "Al", "G", null, "8A"],
    "update_track_metadata",
    { trackId: 7, title: "T", artist: "A", album: "Al", genre: "G", bpm: null, camelotKey: "8A" },
  ],
  [
    "searchTracks",
    [{ query: "x" }],
    "search_tracks",
    {
      filter: {
        query: "x",
        crate_id: null,
        stems_only: false,
        bpm_min: null,
        bpm_max: null,
        camelot_key: null,
        master_camelot: null,
        harmonic_only: false,
        limit: 2000,
      },
    },
  ],
  ["listCrates", [], "list_crates", {}],
  ["scanMusicFolder", ["/home/dj/Music"], "scan_music_folder", { folderPath: "/home/dj/Music" }],
  ["countLibraryTracks", [], "count_library_tracks", {}],
  ["importAudioFiles", [["/a.mp3"]], "import_audio_files", { paths: ["/a.mp3"] }],
  ["pickAndImportAudioFiles", [], "pick_and_import_audio_files", {}],
  ["pickAndImportFolder", [], "pick_and_import_folder", {}],
  ["createUserCrate", ["C", "#00E5FF", true, "{}"], "create_user_crate", { name: "C", colorHex: "#00E5FF", isSmart: true, smartRulesJson: "{}" }],
  ["updateUserCrate", [5, "C", "#FFFFFF", "{}"], "update_user_crate", { crateId: 5, name: "C", colorHex: "#FFFFFF", smartRulesJson: "{}" }],
  ["deleteUserCrate", [5], "delete_user_crate", { crateId: 5 }],
  ["addTracksToCrate", [5, [1, 2]], "add_tracks_to_crate", { crateId: 5, trackIds: [1, 2] }],
  ["removeTrackFromCrate", [5, 1], "remove_track_from_crate", { crateId: 5, trackId: 1 }],
  ["verifyCrateForGig", [5], "verify_crate_for_gig", { crateId: 5 }],
  ["saveHotCue", [1, 2, 3, "Drop", "#FF0000"], "save_hot_cue", { trackId: 1, slotIndex: 2, startFrame: 3, label: "Drop", colorHex: "#FF0000" }],
  ["saveSessionCheckpoint", ["{}", true], "save_session_checkpoint", { payloadJson: "{}", wasCleanExit: true }],
  ["getSessionCheckpoint", [], "get_session_checkpoint", {}],
  ["dismissSessionCheckpoint", [], "dismiss_session_checkpoint", {}],
  ["listSavedPlaylists", [], "list_saved_playlists", {}],
  ["saveInternalPlaylist", [playlist], "save_internal_playlist", { playlist }],
  ["loadInternalPlaylist", ["Set"], "load_internal_playlist", { id: "Set" }],
  ["deleteInternalPlaylist", ["Set"], "delete_internal_playlist", { id: "Set" }],
  ["exportPlaylistDialog", [playlist], "export_playlist_dialog", { playlist }],
  ["openPlaylistDialog", [], "open_playlist_dialog", {}],
  ["resolvePlaylistEntries", [[entry], "/home/dj/Music"], "resolve_playlist_entries", { entries: [entry], baseFolder: "/home/dj/Music" }],
  ["pickFolderDialog", [], "pick_folder_dialog", { defaultPath: null, title: null }],
  ["getStemCapabilities", [], "get_stem_capabilities", {}],
  ["listStemModelCatalog", [], "list_stem_model_catalog", {}],
  ["getStemModelManifest", [], "get_stem_model_manifest", {}],
  ["getStemDownloadStatus", [], "get_stem_download_status", {}],
  ["startStemModelDownload", ["htdemucs"], "start_stem_model_download", { modelId: "htdemucs" }],
  ["cancelStemModelDownload", [], "cancel_stem_model_download", {}],
  ["setActiveStemModel", [null], "set_active_stem_model", { modelId: null }],
  ["deleteStemModel", ["htdemucs"], "delete_stem_model", { modelId: "htdemucs" }],
  ["listAudioDevices", [], "list_audio_devices", {}],
  ["getAudioConfig", [], "get_audio_config", {}],
  ["setAudioDevice", ["Pulse#sink"], "set_audio_device", { deviceId: "Pulse#sink" }],
  ["listHardwareControllers", [], "list_hardware_controllers", {}],
  ["getMidiMappings", [], "get_midi_mappings", {}],
  ["getLastLearnedMidi", [], "get_last_learned_midi", {}],
  ["bindLastLearnedMidi", ["deck(0).play", false], "bind_last_learned_midi", { script: "deck(0).play", isContinuous: false }],
  ["refreshMidiPorts", [], "refresh_midi_ports", {}],
  ["runQuorScript", ["deck(0).play"], "run_quorscript", { script: "deck(0).play" }],
  ["getGigHealthStatus", [], "get_gig_health_status", {}],
  ["toggleStageWindow", [], "toggle_stage_window", {}],
  ["closeStageWindow", [], "close_stage_window", {}],
  ["isStageWindowOpen", [], "is_stage_window_open", {}],
  ["setStageFullscreen", [true], "set_stage_fullscreen", { fullscreen: true }],
];

function nativeApi() {
  let socket!: FakeBridgeSocket;
  const api = createBackendApi(
    connectBridge("ws://127.0.0.1:1/bridge?t=x", (url) => {
      socket = new FakeBridgeSocket(url);
      return socket;
    }),
  );
  socket.open();
  return { api, socket };
}

describe("the client's commands", () => {
  it("sends each method's command with exactly the table's arguments", () => {
    const { api, socket } = nativeApi();
    for (const [method, args] of COMMANDS) {
      const call = (api[method] as (...a: unknown[]) => Promise<unknown>)(...args);
      call.catch(() => undefined);
    }
    expect(socket.sentMessages().map(({ cmd, args }) => [cmd, args])).toEqual(COMMANDS.map(([, , cmd, sent]) => [cmd, sent]));
  });

  it("has a row in the table for every command method", () => {
    const { api } = nativeApi();
    const notCommands = /^(isNativeShell|connection|runHasDesktopWindow|subscribe|emitStageState|requestStageSync)/;
    const methods = Object.keys(api).filter((name) => !notCommands.test(name));
    expect(methods.sort()).toEqual(COMMANDS.map(([method]) => method).sort());
  });

  it("passes a given velocity and looping flag on, both dialog arguments, and fills a filter key given as undefined", () => {
    const { api, socket } = nativeApi();
    void api.searchTracks({ query: undefined, bpm_min: 120 }).catch(() => undefined);
    void api.triggerSamplerPad(0, 0.4, true);
    void api.pickFolderDialog("/home/dj/Music", "Select Base Music Folder for Portable Playlists");
    expect(socket.sentMessages().map((m) => m.args)).toEqual([
      {
        filter: {
          query: "", crate_id: null, stems_only: false, bpm_min: 120, bpm_max: null, camelot_key: null,
          master_camelot: null, harmonic_only: false, limit: 2000,
        },
      },
      { slotIndex: 0, velocity: 0.4, looping: true },
      { defaultPath: "/home/dj/Music", title: "Select Base Music Folder for Portable Playlists" },
    ]);
  });
});
