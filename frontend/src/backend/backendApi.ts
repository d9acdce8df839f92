// backendApi: the only part of the page that names the program's commands and events. Inside the
// program it goes through the bridge; as a preview (no bridge) it answers fixed or locally stored
// values so the whole page still starts and can be clicked through. Used on the page's script thread.
import { decodeTelemetry, type TelemetrySnapshot } from "../decode/telemetry";
import { parseWaveform, type ParsedWaveform } from "../decode/waveform";
import type { BridgeClient, ConnectionState, Unsubscribe } from "./bridgeClient";
import { type ProgramNotice, ProgramNoticeEvents, programNoticeOf } from "./programNotices";
import type {
  AudioConfig,
  AudioDevice,
  CrateRecord,
  DeckState,
  FileDropEvent,
  FolderScanReport,
  GigCrateReport,
  GigHealthStatus,
  HardwareController,
  ImportReport,
  InitProgress,
  LastLearnedMidi,
  MidiMappingRule,
  ModelManifest,
  PlaylistEntryResolution,
  ProgramParams,
  PlaylistSummary,
  SavedPlaylistEntry,
  SavedPlaylistPayload,
  SessionCheckpoint,
  StemCapabilities,
  StemDownloadStatus,
  StemModelCatalogEntry,
  TrackRecord,
  TrackSearchFilter,
} from "./records";
import { createParamWriteLedger, paramKey, programParamsOf } from "./programParams";
import { isNumber, isSavedPlaylistPayload, isSessionCheckpoint, listOf } from "./recordChecks";
import { readStoredJson, removeStored, writeStored } from "./safeStorage";
import { TELEMETRY_EVENT } from "./telemetryGate";

export type { ConnectionState, Unsubscribe } from "./bridgeClient";

/** Events of the program and of the page's windows. */
export const BackendEvents = {
  TELEMETRY: TELEMETRY_EVENT,
  LIBRARY_UPDATED: "quorvane://library-updated",
  INIT_PROGRESS: "quorvane://init-progress",
  STAGE_CLOSED: "quorvane://stage-closed",
  STAGE_STATE: "quorvane://stage-state",
  STAGE_REQUEST_SYNC: "quorvane://stage-request-sync",
  FILE_DROP: "quorvane://file-drop",
  DECK_TRACK_CHANGED: "quorvane://deck-track-changed",
  PARAMS_CHANGED: "quorvane://params-changed",
  SESSION_OFFER_CLOSED: "quorvane://session-offer-closed",
} as const;

/** Local storage keys of the client. */
export const StorageKeys = {
  SESSION_CHECKPOINT: "quorvane.session.checkpoint",
  PREVIEW_PLAYLISTS: "quorvane.preview.playlists",
  STAGE_STATE: "quorvane.stage.state",
} as const;

/** The stage output's settings as the main window publishes them; its shape belongs to the stage page. */
export type StageState = Record<string, unknown>;

export type AutoplayDriveAsk = "beat" | "handed" | "takeover" | "release";

export interface BackendApi {
  /** True when the page was opened by the program with a bridge token. */
  readonly isNativeShell: boolean;

  /** The bridge's state as the page shows it; always "open" in the preview. */
  connection(): ConnectionState;
  /** Whether the page's run has a window of its own on the desktop, as its run event said. */
  runHasDesktopWindow(): boolean;
  subscribeConnection(handler: (state: ConnectionState) => void): Unsubscribe;

  // Events and window messages
  subscribeTelemetry(handler: (snapshot: TelemetrySnapshot) => void): Promise<Unsubscribe>;
  subscribeLibraryUpdated(handler: () => void): Promise<Unsubscribe>;
  /** A deck's track record changed (a load, a cue or tag edit of its track), whichever page or controller did it. */
  subscribeDeckTrackChanged(handler: (deck: number) => void): Promise<Unsubscribe>;
  /** A parameter changed in the program (read them with getParams), whichever page, controller or script did it. */
  subscribeParamsChanged(handler: () => void): Promise<Unsubscribe>;
  /** The previous run's checkpoint is no longer offered: a page chose, or this run saved its own. */
  subscribeSessionOfferClosed(handler: () => void): Promise<Unsubscribe>;
  subscribeInitProgress(handler: (progress: InitProgress) => void): Promise<Unsubscribe>;
  subscribeStageClosed(handler: () => void): Promise<Unsubscribe>;
  emitStageState(state: StageState): Promise<void>;
  subscribeStageState(handler: (state: StageState) => void): Promise<Unsubscribe>;
  requestStageSync(): Promise<void>;
  subscribeStageSyncRequest(handler: () => void): Promise<Unsubscribe>;
  /** Files dragged from the desktop over the window (enter, over, leave, drop). */
  subscribeFileDrop(handler: (event: FileDropEvent) => void): Promise<Unsubscribe>;
  /** A recording that stopped by itself, a stem cache not written, a background analysis that failed. */
  subscribeProgramNotices(handler: (notice: ProgramNotice) => void): Promise<Unsubscribe>;

  // Start-up
  getInitProgress(): Promise<InitProgress>;

  // Display settings the program keeps for the page across runs (the page's origin is new at each)
  /** The kept settings as the program answers them, unchecked; {} in the preview. */
  getDisplaySettings(): Promise<unknown>;
  /** Keeps one setting's text for the next run, or forgets it (null); nothing in the preview. */
  keepDisplaySetting(key: string, value: string | null): Promise<null>;

  // Engine control
  setGlobalParam(param: string, value: number): Promise<null>;
  /** Stores one parameter of deck 0 to 3 (a `DeckParam` name). */
  setDeckParam(deck: number, param: string, value: number): Promise<null>;
  setFxParam(unit: number, param: string, value: number): Promise<null>;
  /**
   * Every parameter as the program holds it, whoever set it (this page, another, a controller, a
   * script), less those this page wrote after asking; null when the answer is not whole.
   */
  getParams(): Promise<ProgramParams | null>;
  /** Flags one deck as the master and clears the others (all of them for a deck above 3). */
  setMasterDeck(deck: number): Promise<null>;
  triggerSyncSnap(deck: number): Promise<null>;
  /**
   * Asks the program about the autoplay drive for page `page`: "beat" (the driving page is alive),
   * "handed" (its browser just gave this page the driver lock), "takeover" (a waiting page asks for
   * the drive of a holder gone silent) or "release"; answers whether the page drives now.
   */
  autoplayDrive(page: string, ask: AutoplayDriveAsk): Promise<boolean>;
  triggerHotCue(deck: number, targetFrame: number, quantize: boolean, playImmediately: boolean): Promise<null>;
  deckCueAction(deck: number, setNew: boolean, playWhileHeld: boolean): Promise<null>;
  deckSeek(deck: number, targetFrame: number): Promise<null>;
  deckBeatJump(deck: number, beats: number): Promise<null>;
  deckAutoLoop(deck: number, beats: number): Promise<null>;
  deckLoopRoll(deck: number, beats: number, active: boolean): Promise<null>;
  deckLoopScale(deck: number, factor: number): Promise<null>;
  deckExitLoop(deck: number): Promise<null>;
  setSandboxMode(enabled: boolean): Promise<null>;
  triggerSamplerPad(slotIndex: number, velocity?: number, looping?: boolean): Promise<null>;
  /** Answers the booth lock's new state. */
  setBoothLock(enabled: boolean): Promise<boolean>;
  /** Starts or stops the mix recording; answers the status text. Calls the program in both modes. */
  toggleRecording(): Promise<string>;

  // Deck loading and track files
  loadTrackToDeck(deck: number, trackId: number): Promise<TrackRecord>;
  /** Each deck's track, position and play flag as the program holds them. */
  getDeckStates(): Promise<DeckState[]>;
  getWaveformQvwf(path: string): Promise<ParsedWaveform>;
  getTrackLyricsLrc(path: string): Promise<string>;
  getTracksByIds(trackIds: number[]): Promise<TrackRecord[]>;
  /** A null tempo or key leaves the one the library holds. */
  updateTrackMetadata(
    trackId: number,
    title: string,
    artist: string,
    album: string,
    genre: string,
    bpm: number | null,
    camelotKey: string | null,
  ): Promise<TrackRecord>;

  // Library, import and crates
  /** Keys left out of `filter` take their defaults (empty query, no bounds, limit 2000). */
  searchTracks(filter: Partial<TrackSearchFilter>): Promise<TrackRecord[]>;
  listCrates(): Promise<CrateRecord[]>;
  scanMusicFolder(folderPath: string): Promise<FolderScanReport>;
  /** How many tracks the whole library holds. */
  countLibraryTracks(): Promise<number>;
  importAudioFiles(paths: string[]): Promise<ImportReport>;
  pickAndImportAudioFiles(): Promise<ImportReport>;
  pickAndImportFolder(): Promise<ImportReport>;
  createUserCrate(name: string, colorHex: string, isSmart: boolean, smartRulesJson: string): Promise<CrateRecord>;
  updateUserCrate(crateId: number, name: string, colorHex: string, smartRulesJson: string): Promise<CrateRecord>;
  deleteUserCrate(crateId: number): Promise<null>;
  addTracksToCrate(crateId: number, trackIds: number[]): Promise<number>;
  removeTrackFromCrate(crateId: number, trackId: number): Promise<null>;
  /** A null crate checks the whole library. */
  verifyCrateForGig(crateId: number | null): Promise<GigCrateReport>;

  // Hot cues and the session checkpoint
  saveHotCue(trackId: number, slotIndex: number, startFrame: number, label: string, colorHex: string): Promise<null>;
  saveSessionCheckpoint(payloadJson: string, wasCleanExit: boolean): Promise<null>;
  getSessionCheckpoint(): Promise<SessionCheckpoint | null>;
  dismissSessionCheckpoint(): Promise<null>;

  // Saved playlists
  listSavedPlaylists(): Promise<PlaylistSummary[]>;
  saveInternalPlaylist(playlist: SavedPlaylistPayload): Promise<PlaylistSummary>;
  loadInternalPlaylist(id: string): Promise<SavedPlaylistPayload>;
  deleteInternalPlaylist(id: string): Promise<null>;
  exportPlaylistDialog(playlist: SavedPlaylistPayload): Promise<string | null>;
  openPlaylistDialog(): Promise<SavedPlaylistPayload | null>;
  resolvePlaylistEntries(entries: SavedPlaylistEntry[], baseFolder: string): Promise<PlaylistEntryResolution[]>;
  pickFolderDialog(defaultPath?: string | null, title?: string | null): Promise<string | null>;

  // Stem engine and models (the program is called in both modes)
  getStemCapabilities(): Promise<StemCapabilities>;
  listStemModelCatalog(): Promise<StemModelCatalogEntry[]>;
  getStemModelManifest(): Promise<ModelManifest>;
  getStemDownloadStatus(): Promise<StemDownloadStatus>;
  startStemModelDownload(modelId: string): Promise<null>;
  cancelStemModelDownload(): Promise<null>;
  setActiveStemModel(modelId: string | null): Promise<null>;
  deleteStemModel(modelId: string): Promise<null>;

  // Audio devices, controllers, scripts, health
  listAudioDevices(): Promise<AudioDevice[]>;
  getAudioConfig(): Promise<AudioConfig>;
  setAudioDevice(deviceId: string): Promise<AudioConfig>;
  listHardwareControllers(): Promise<HardwareController[]>;
  getMidiMappings(): Promise<MidiMappingRule[]>;
  getLastLearnedMidi(): Promise<LastLearnedMidi | null>;
  bindLastLearnedMidi(script: string, isContinuous: boolean): Promise<MidiMappingRule>;
  refreshMidiPorts(): Promise<number>;
  runQuorScript(script: string): Promise<string>;
  getGigHealthStatus(): Promise<GigHealthStatus>;

  // Stage window
  toggleStageWindow(): Promise<boolean>;
  closeStageWindow(): Promise<null>;
  isStageWindowOpen(): Promise<boolean>;
  setStageFullscreen(fullscreen: boolean): Promise<null>;
}

export const PREVIEW_INIT_PROGRESS: InitProgress = {
  percent: 100,
  stage: "Ready",
  detail: "UI Preview Ready",
  ready: true,
  error: null,
};

export const PREVIEW_AUDIO_CONFIG: AudioConfig = {
  host_mode: "pulse_shared",
  device_id: null,
  device_name: "Preview Audio",
  sample_rate: 48000,
  buffer_frames: 256,
};

/** Health as reported without the program (and the store's default). */
export function healthyGigStatus(): GigHealthStatus {
  return {
    on_ac_power: true,
    battery_percent: 100,
    audio_stream_healthy: true,
    audio_fallback_active: false,
    dsp_governor_active: false,
    booth_lock_active: false,
    connected_controllers: 0,
    warnings: [],
  };
}

export const SEARCH_LIMIT = 2000;

/** A complete search filter: the given keys over the defaults (a key given as undefined keeps its default). */
export function fullSearchFilter(filter: Partial<TrackSearchFilter>): TrackSearchFilter {
  const full: TrackSearchFilter = {
    query: "",
    crate_id: null,
    stems_only: false,
    bpm_min: null,
    bpm_max: null,
    camelot_key: null,
    master_camelot: null,
    harmonic_only: false,
    limit: SEARCH_LIMIT,
  };
  for (const [key, value] of Object.entries(filter)) {
    if (value !== undefined) (full as unknown as Record<string, unknown>)[key] = value;
  }
  return full;
}

export const PLAYLIST_NOT_FOUND = "Playlist not found";
/** The rejection of a command that only the program can answer, called in the preview. */
export const NEEDS_NATIVE_SHELL = "Not available outside the Quorvane program";

const doNothing: Unsubscribe = () => {};
const subscribeNothing = () => Promise.resolve(doNothing);
const resolveNull = () => Promise.resolve(null);

function stripTrailingSeparators(path: string): string {
  return path.replace(/[\\/]+$/, "");
}

/** The preview's stored playlists; a list that is not of whole playlists counts as none. */
function storedPlaylists(): SavedPlaylistPayload[] {
  const stored = readStoredJson(StorageKeys.PREVIEW_PLAYLISTS);
  return listOf((item) => isSavedPlaylistPayload(item))(stored) ? (stored as SavedPlaylistPayload[]) : [];
}

function playlistSummary(playlist: SavedPlaylistPayload): PlaylistSummary {
  return {
    id: playlist.name,
    name: playlist.name,
    base_folder: playlist.base_folder,
    saved_at: playlist.saved_at,
    track_count: Array.isArray(playlist.entries) ? playlist.entries.length : 0,
  };
}

/**
 * Follows the stage state written to local storage by another page of the same origin (the
 * storage event never fires in the page that wrote). Answers the function that stops following.
 */
function followStoredStageState(handler: (state: StageState) => void): Unsubscribe {
  if (typeof window === "undefined") return doNothing;
  const onStorage = (event: StorageEvent) => {
    if (event.key !== StorageKeys.STAGE_STATE || event.newValue === null || event.newValue === "") return;
    if (event.newValue === event.oldValue) return;
    let state: unknown;
    try {
      state = JSON.parse(event.newValue);
    } catch {
      return;
    }
    handler(state as StageState);
  };
  window.addEventListener("storage", onStorage);
  return () => window.removeEventListener("storage", onStorage);
}

function writeStageState(state: StageState): void {
  let text: string;
  try {
    text = JSON.stringify(state);
  } catch {
    return;
  }
  writeStored(StorageKeys.STAGE_STATE, text);
}

function createPreviewApi(): BackendApi {
  const needsProgram = () => Promise.reject(NEEDS_NATIVE_SHELL);
  return {
    isNativeShell: false,
    connection: () => "open",
    runHasDesktopWindow: () => false,
    subscribeConnection: () => doNothing,

    subscribeTelemetry: subscribeNothing,
    subscribeLibraryUpdated: subscribeNothing,
    subscribeDeckTrackChanged: subscribeNothing,
    subscribeParamsChanged: subscribeNothing,
    subscribeSessionOfferClosed: subscribeNothing,
    subscribeInitProgress: subscribeNothing,
    subscribeStageClosed: subscribeNothing,
    emitStageState: (state) => {
      writeStageState(state);
      return Promise.resolve();
    },
    subscribeStageState: (handler) => Promise.resolve(followStoredStageState(handler)),
    requestStageSync: () => Promise.resolve(),
    subscribeStageSyncRequest: subscribeNothing,
    subscribeFileDrop: subscribeNothing,
    subscribeProgramNotices: subscribeNothing,

    getInitProgress: () => Promise.resolve({ ...PREVIEW_INIT_PROGRESS }),

    getDisplaySettings: () => Promise.resolve({}),
    keepDisplaySetting: resolveNull,

    setGlobalParam: resolveNull,
    setDeckParam: resolveNull,
    setFxParam: resolveNull,
    getParams: resolveNull,
    setMasterDeck: resolveNull,
    triggerSyncSnap: resolveNull,
    autoplayDrive: () => Promise.resolve(true),
    triggerHotCue: resolveNull,
    deckCueAction: resolveNull,
    deckSeek: resolveNull,
    deckBeatJump: resolveNull,
    deckAutoLoop: resolveNull,
    deckLoopRoll: resolveNull,
    deckLoopScale: resolveNull,
    deckExitLoop: resolveNull,
    setSandboxMode: resolveNull,
    triggerSamplerPad: resolveNull,
    setBoothLock: (enabled) => Promise.resolve(enabled),
    toggleRecording: needsProgram,

    loadTrackToDeck: needsProgram,
    getDeckStates: needsProgram,
    getWaveformQvwf: needsProgram,
    getTrackLyricsLrc: () => Promise.resolve(""),
    getTracksByIds: () => Promise.resolve([]),
    updateTrackMetadata: needsProgram,

    searchTracks: () => Promise.resolve([]),
    listCrates: () => Promise.resolve([]),
    scanMusicFolder: needsProgram,
    countLibraryTracks: needsProgram,
    importAudioFiles: () => Promise.resolve(importReportOf([])),
    pickAndImportAudioFiles: () => Promise.resolve(importReportOf([])),
    pickAndImportFolder: () => Promise.resolve(importReportOf([])),
    createUserCrate: (name, colorHex, isSmart, smartRulesJson) =>
      Promise.resolve({
        id: Date.now(),
        name,
        color_hex: colorHex,
        is_smart_crate: isSmart,
        smart_rules_json: smartRulesJson,
        track_count: 0,
      }),
    updateUserCrate: (crateId, name, colorHex, smartRulesJson) =>
      Promise.resolve({
        id: crateId,
        name,
        color_hex: colorHex,
        is_smart_crate: false,
        smart_rules_json: smartRulesJson,
        track_count: 0,
      }),
    deleteUserCrate: resolveNull,
    addTracksToCrate: (_crateId, trackIds) => Promise.resolve(trackIds.length),
    removeTrackFromCrate: resolveNull,
    verifyCrateForGig: () =>
      Promise.resolve({ total_tracks: 0, ready_tracks: 0, missing_files: [], waveforms_generated: 0, unanalyzed_fixed: 0 }),

    saveHotCue: resolveNull,
    saveSessionCheckpoint: (payloadJson, wasCleanExit) => {
      const row: SessionCheckpoint = {
        updated_at_unix: Math.floor(Date.now() / 1000),
        was_clean_exit: wasCleanExit,
        payload_json: payloadJson,
      };
      writeStored(StorageKeys.SESSION_CHECKPOINT, JSON.stringify(row));
      return Promise.resolve(null);
    },
    getSessionCheckpoint: () => {
      const stored = readStoredJson(StorageKeys.SESSION_CHECKPOINT);
      return Promise.resolve(isSessionCheckpoint(stored) ? stored : null);
    },
    dismissSessionCheckpoint: () => {
      removeStored(StorageKeys.SESSION_CHECKPOINT);
      return Promise.resolve(null);
    },

    listSavedPlaylists: () => Promise.resolve(storedPlaylists().map(playlistSummary)),
    saveInternalPlaylist: (playlist) => {
      const kept = storedPlaylists().filter((stored) => stored.name !== playlist.name);
      writeStored(StorageKeys.PREVIEW_PLAYLISTS, JSON.stringify([playlist, ...kept]));
      return Promise.resolve(playlistSummary(playlist));
    },
    loadInternalPlaylist: (id) => {
      const found = storedPlaylists().find((stored) => stored.name === id);
      return found === undefined ? Promise.reject(PLAYLIST_NOT_FOUND) : Promise.resolve(found);
    },
    deleteInternalPlaylist: (id) => {
      writeStored(StorageKeys.PREVIEW_PLAYLISTS, JSON.stringify(storedPlaylists().filter((stored) => stored.name !== id)));
      return Promise.resolve(null);
    },
    exportPlaylistDialog: resolveNull,
    openPlaylistDialog: resolveNull,
    resolvePlaylistEntries: (entries, baseFolder) =>
      Promise.resolve(
        entries.map((entry) => ({
          found: false,
          attempted_path: entry.relative_path
            ? `${stripTrailingSeparators(baseFolder)}/${entry.relative_path}`
            : entry.original_path,
          track: null,
          entry,
        })),
      ),
    pickFolderDialog: resolveNull,

    getStemCapabilities: needsProgram,
    listStemModelCatalog: needsProgram,
    getStemModelManifest: needsProgram,
    getStemDownloadStatus: needsProgram,
    startStemModelDownload: needsProgram,
    cancelStemModelDownload: needsProgram,
    setActiveStemModel: needsProgram,
    deleteStemModel: needsProgram,

    listAudioDevices: () => Promise.resolve([]),
    getAudioConfig: () => Promise.resolve({ ...PREVIEW_AUDIO_CONFIG }),
    setAudioDevice: (deviceId) =>
      Promise.resolve({ ...PREVIEW_AUDIO_CONFIG, device_id: deviceId, device_name: deviceId }),
    listHardwareControllers: () => Promise.resolve([]),
    getMidiMappings: () => Promise.resolve([]),
    getLastLearnedMidi: resolveNull,
    bindLastLearnedMidi: needsProgram,
    refreshMidiPorts: () => Promise.resolve(0),
    runQuorScript: needsProgram,
    getGigHealthStatus: () => Promise.resolve(healthyGigStatus()),

    toggleStageWindow: () => Promise.resolve(false),
    closeStageWindow: resolveNull,
    isStageWindowOpen: () => Promise.resolve(false),
    setStageFullscreen: resolveNull,
  };
}

/** An import's answer as a report; a bare list of tracks is one with nothing refused, missing or known. */
export function importReportOf(answer: unknown): ImportReport {
  if (Array.isArray(answer)) return { tracks: answer as TrackRecord[], unreadable: [], missing: [], already_in_library: 0 };
  const report = answer as Partial<ImportReport>;
  return {
    tracks: report.tracks ?? [],
    unreadable: report.unreadable ?? [],
    missing: report.missing ?? [],
    already_in_library: isNumber(report.already_in_library) ? (report.already_in_library as number) : 0,
  };
}

function createNativeApi(bridge: BridgeClient): BackendApi {
  const call = <T>(cmd: string, args?: Record<string, unknown>) => bridge.invoke(cmd, args) as Promise<T>;
  const on = <T>(event: string, handler: (payload: T) => void) =>
    Promise.resolve(bridge.listen(event, (message) => handler(message.payload as T)));
  const onSignal = (event: string, handler: () => void) => Promise.resolve(bridge.listen(event, () => handler()));
  const writes = createParamWriteLedger();

  return {
    isNativeShell: true,
    connection: () => bridge.connection(),
    runHasDesktopWindow: () => bridge.runHasDesktopWindow(),
    subscribeConnection: (handler) => bridge.onConnection(handler),

    subscribeTelemetry: (handler) =>
      on<number[] | Uint8Array>(BackendEvents.TELEMETRY, (payload) => handler(decodeTelemetry(payload))),
    subscribeLibraryUpdated: (handler) => onSignal(BackendEvents.LIBRARY_UPDATED, handler),
    subscribeDeckTrackChanged: (handler) =>
      on<{ deck?: unknown }>(BackendEvents.DECK_TRACK_CHANGED, (payload) => {
        if (typeof payload?.deck === "number") handler(payload.deck);
      }),
    subscribeParamsChanged: (handler) => onSignal(BackendEvents.PARAMS_CHANGED, handler),
    subscribeSessionOfferClosed: (handler) => onSignal(BackendEvents.SESSION_OFFER_CLOSED, handler),
    subscribeInitProgress: (handler) => on<InitProgress>(BackendEvents.INIT_PROGRESS, handler),
    subscribeStageClosed: (handler) => onSignal(BackendEvents.STAGE_CLOSED, handler),
    emitStageState: (state) => {
      writeStageState(state);
      return bridge.emit(BackendEvents.STAGE_STATE, state);
    },
    subscribeStageState: (handler) => {
      const fromStorage = followStoredStageState(handler);
      const fromProgram = bridge.listen(BackendEvents.STAGE_STATE, (message) => handler(message.payload as StageState));
      return Promise.resolve(() => {
        fromStorage();
        fromProgram();
      });
    },
    subscribeProgramNotices: (handler) => {
      const stops = Object.values(ProgramNoticeEvents).map((event) =>
        bridge.listen(event, (message) => {
          const notice = programNoticeOf(event, message.payload);
          if (notice) handler(notice);
        }),
      );
      return Promise.resolve(() => stops.forEach((stop) => stop()));
    },
    requestStageSync: () => bridge.emit(BackendEvents.STAGE_REQUEST_SYNC, {}).catch(() => undefined),
    subscribeStageSyncRequest: (handler) => onSignal(BackendEvents.STAGE_REQUEST_SYNC, handler),
    subscribeFileDrop: (handler) => on<FileDropEvent>(BackendEvents.FILE_DROP, handler),

    getInitProgress: () => call("get_init_progress"),

    getDisplaySettings: () => call("get_display_settings"),
    keepDisplaySetting: (key, value) => call("keep_display_setting", { key, value }),

    setGlobalParam: (param, value) => {
      writes.wrote(paramKey.global(param));
      return call("set_global_param", { param, value });
    },
    setDeckParam: (deck, param, value) => {
      writes.wrote(paramKey.deck(deck, param));
      return call("set_deck_param", { deck, param, value });
    },
    setFxParam: (unit, param, value) => {
      writes.wrote(paramKey.fx(unit, param));
      return call("set_fx_param", { unit, param, value });
    },
    getParams: async () => {
      const mark = writes.mark();
      const answer = await call<unknown>("get_params");
      return programParamsOf(answer, (key) => writes.writtenSince(mark, key));
    },
    setMasterDeck: (deck) => call("set_master_deck", { deck }),
    triggerSyncSnap: (deck) => call("trigger_sync_snap", { deck }),
    autoplayDrive: (page, ask) =>
      call<unknown>("autoplay_drive", { page, ask }).then((answer) => (answer as { driving?: unknown } | null)?.driving === true),
    triggerHotCue: (deck, targetFrame, quantize, playImmediately) =>
      call("trigger_hot_cue", { deck, targetFrame, quantize, playImmediately }),
    deckCueAction: (deck, setNew, playWhileHeld) => call("deck_cue_action", { deck, setNew, playWhileHeld }),
    deckSeek: (deck, targetFrame) => call("deck_seek", { deck, targetFrame }),
    deckBeatJump: (deck, beats) => call("deck_beat_jump", { deck, beats }),
    deckAutoLoop: (deck, beats) => call("deck_auto_loop", { deck, beats }),
    deckLoopRoll: (deck, beats, active) => call("deck_loop_roll", { deck, beats, active }),
    deckLoopScale: (deck, factor) => call("deck_loop_scale", { deck, factor }),
    deckExitLoop: (deck) => call("deck_exit_loop", { deck }),
    setSandboxMode: (enabled) => call("set_sandbox_mode", { enabled }),
    triggerSamplerPad: (slotIndex, velocity = 1, looping = false) =>
      call("trigger_sampler_pad", { slotIndex, velocity, looping }),
    setBoothLock: (enabled) => {
      // The program writes BoothLockEnabled for it: a read already on its way leaves it out.
      writes.wrote(paramKey.global("BoothLockEnabled"));
      return call("set_booth_lock", { enabled });
    },
    toggleRecording: () => call("toggle_recording"),

    loadTrackToDeck: (deck, trackId) => call("load_track_to_deck", { deck, trackId }),
    getDeckStates: () => call("get_deck_states"),
    getWaveformQvwf: async (path) => {
      const answer = await call<Uint8Array | number[]>("get_waveform_qvwf", { path });
      return parseWaveform(answer instanceof Uint8Array ? answer : Uint8Array.from(answer));
    },
    getTrackLyricsLrc: (path) => call("get_track_lyrics_lrc", { path }),
    getTracksByIds: (trackIds) => call("get_tracks_by_ids", { trackIds }),
    updateTrackMetadata: (trackId, title, artist, album, genre, bpm, camelotKey) =>
      call("update_track_metadata", { trackId, title, artist, album, genre, bpm, camelotKey }),

    searchTracks: (filter) => call("search_tracks", { filter: fullSearchFilter(filter) }),
    listCrates: () => call("list_crates"),
    scanMusicFolder: (folderPath) => call("scan_music_folder", { folderPath }),
    countLibraryTracks: () => call("count_library_tracks"),
    importAudioFiles: (paths) => call<unknown>("import_audio_files", { paths }).then(importReportOf),
    pickAndImportAudioFiles: () => call<unknown>("pick_and_import_audio_files").then(importReportOf),
    pickAndImportFolder: () => call<unknown>("pick_and_import_folder").then(importReportOf),
    createUserCrate: (name, colorHex, isSmart, smartRulesJson) =>
      call("create_user_crate", { name, colorHex, isSmart, smartRulesJson }),
    updateUserCrate: (crateId, name, colorHex, smartRulesJson) =>
      call("update_user_crate", { crateId, name, colorHex, smartRulesJson }),
    deleteUserCrate: (crateId) => call("delete_user_crate", { crateId }),
    addTracksToCrate: (crateId, trackIds) => call("add_tracks_to_crate", { crateId, trackIds }),
    removeTrackFromCrate: (crateId, trackId) => call("remove_track_from_crate", { crateId, trackId }),
    verifyCrateForGig: (crateId) => call("verify_crate_for_gig", { crateId }),

    saveHotCue: (trackId, slotIndex, startFrame, label, colorHex) =>
      call("save_hot_cue", { trackId, slotIndex, startFrame, label, colorHex }),
    saveSessionCheckpoint: (payloadJson, wasCleanExit) => call("save_session_checkpoint", { payloadJson, wasCleanExit }),
    getSessionCheckpoint: () => call("get_session_checkpoint"),
    dismissSessionCheckpoint: () => call("dismiss_session_checkpoint"),

    listSavedPlaylists: () => call("list_saved_playlists"),
    saveInternalPlaylist: (playlist) => call("save_internal_playlist", { playlist }),
    loadInternalPlaylist: (id) => call("load_internal_playlist", { id }),
    deleteInternalPlaylist: (id) => call("delete_internal_playlist", { id }),
    exportPlaylistDialog: (playlist) => call("export_playlist_dialog", { playlist }),
    openPlaylistDialog: () => call("open_playlist_dialog"),
    resolvePlaylistEntries: (entries, baseFolder) => call("resolve_playlist_entries", { entries, baseFolder }),
    pickFolderDialog: (defaultPath = null, title = null) => call("pick_folder_dialog", { defaultPath, title }),

    getStemCapabilities: () => call("get_stem_capabilities"),
    listStemModelCatalog: () => call("list_stem_model_catalog"),
    getStemModelManifest: () => call("get_stem_model_manifest"),
    getStemDownloadStatus: () => call("get_stem_download_status"),
    startStemModelDownload: (modelId) => call("start_stem_model_download", { modelId }),
    cancelStemModelDownload: () => call("cancel_stem_model_download"),
    setActiveStemModel: (modelId) => call("set_active_stem_model", { modelId }),
    deleteStemModel: (modelId) => call("delete_stem_model", { modelId }),

    listAudioDevices: () => call("list_audio_devices"),
    getAudioConfig: () => call("get_audio_config"),
    setAudioDevice: (deviceId) => call("set_audio_device", { deviceId }),
    listHardwareControllers: () => call("list_hardware_controllers"),
    getMidiMappings: () => call("get_midi_mappings"),
    getLastLearnedMidi: () => call("get_last_learned_midi"),
    bindLastLearnedMidi: (script, isContinuous) => call("bind_last_learned_midi", { script, isContinuous }),
    refreshMidiPorts: () => call("refresh_midi_ports"),
    runQuorScript: (script) => call("run_quorscript", { script }),
    getGigHealthStatus: () => call("get_gig_health_status"),

    toggleStageWindow: () => call("toggle_stage_window"),
    closeStageWindow: () => call("close_stage_window"),
    isStageWindowOpen: () => call("is_stage_window_open"),
    setStageFullscreen: (fullscreen) => call("set_stage_fullscreen", { fullscreen }),
  };
}

/** The client over the program's bridge, or the preview client when there is none. */
export function createBackendApi(bridge: BridgeClient | null): BackendApi {
  return bridge === null ? createPreviewApi() : createNativeApi(bridge);
}

