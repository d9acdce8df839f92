// The shape of the page's one state store: every field the screens read and every action they
// call. Types only; the store itself is made in createAppStore.ts.
import type { ConnectionState } from "../backend/bridgeClient";
import type { ProgramNotice } from "../backend/programNotices";
import type {
  CrateRecord,
  GigHealthStatus,
  InitProgress,
  ModelManifest,
  StemCapabilities,
  StemDownloadStatus,
  StemModelCatalogEntry,
  TrackRecord,
} from "../backend/records";
import type { LrcLine } from "../decode/lrc";
import type { TelemetrySnapshot } from "../decode/telemetry";
import type { ParsedWaveform } from "../decode/waveform";
import type { DeckControls, FxUnit } from "./mixerState";
import type { DisplaySettingKey, Layout } from "./settings";

export type { Layout } from "./settings";
export type { DeckControls, FxSlot, FxUnit, PadMode } from "./mixerState";

export type ModalName = "none" | "stems-manager" | "settings" | "quorscript";

export interface MidiLearnTarget {
  script: string;
  label: string;
  isContinuous: boolean;
}

/** A saved set offered for restore: the checkpoint payload and when and how it was saved. */
export interface RecoverableSession {
  layout?: string;
  crossfaderPos?: number;
  autoplayCursor?: number;
  activePlaylistName?: string | null;
  automixQueueTrackIds?: number[];
  /** The queue's played marks; a checkpoint of an older page has none. */
  playedTrackIds?: number[];
  decks?: ({ trackId: number; playheadFrame: number } | null)[];
  savedAtUnix: number;
  wasCleanExit: boolean;
}

/**
 * The autoplay crossfade in progress: the crossfader travels from `startPos` to the side of deck
 * `to` between `startedAtMs` and `startedAtMs + durationMs`, on the wall clock (Date.now), so that
 * another page can carry on a fade this one began.
 */
export interface AutoplayFade {
  from: 0 | 1;
  to: 0 | 1;
  startPos: number;
  startedAtMs: number;
  durationMs: number;
}

/** A queue song autoplay is loading onto a deck (its cursor has already moved past it). */
export interface AutoplayPendingLoad {
  deck: 0 | 1;
  trackId: number;
}

export interface AppStateFields {
  isNativeShell: boolean;
  /** The bridge to the program as the page shows it ("open" in the preview). */
  bridgeConnection: ConnectionState;
  startupProgress: InitProgress;
  layout: Layout;
  showFxRibbon: boolean;
  activeModal: ModalName;
  uiTelemetry: TelemetrySnapshot;
  crossfaderPos: number;
  crossfaderCurve: number;
  smartCrossfaderMode: number;
  masterVolume: number;
  boothVolume: number;
  headphoneMix: number;
  headphoneVolume: number;
  splitCue: boolean;
  sandboxMode: boolean;
  boothLock: boolean;
  boothToast: string;
  gigHealth: GigHealthStatus;
  recoverableSession: RecoverableSession | null;
  recordingActive: boolean;
  recordingToast: string;
  /** The recording toast tells of a failure (a refused start or stop, a recording that stopped by itself). */
  recordingProblem: boolean;
  automixActive: boolean;
  automixQueue: TrackRecord[];
  autoplayFadeOutBeforeEndSec: number;
  autoplayLoopPlaylist: boolean;
  autoplaySmartTrim: boolean;
  /** The crossfader curve the DJ had when autoplay started, put back when it stops; null while none is kept. */
  autoplayCurveBefore: number | null;
  autoplayCursor: number;
  autoplayTransitionPct: number | null;
  autoplayManualFadeRequest: number;
  /** The queue song autoplay last loaded onto deck A and deck B (by track id), null for none. */
  autoplayDeckTrackIds: (number | null)[];
  autoplayFade: AutoplayFade | null;
  autoplayPendingLoad: AutoplayPendingLoad | null;
  /**
   * Autoplay runs and this tab does not drive it (another tab does, or the program says it runs
   * and no tab here knows of it): this one shows it and may stop it.
   */
  autoplayRunsElsewhere: boolean;
  /** The page has read what autoplay is doing (the kept state, the program's flag, the decks). */
  autoplayStateRead: boolean;
  /** The program's word that autoplay runs (its AutomixActive flag), as last read or set. */
  programAutomixActive: boolean;
  playedTrackIds: Record<number, true>;
  listFontSizePx: number;
  musicBaseFolder: string;
  /** The library's Music Folder Path field as typed; set to the base folder whenever that is set. */
  libraryFolderText: string;
  activePlaylistName: string | null;
  waveformZoomSec: number;
  stagePreset: number;
  stageDeckMode: string;
  stageShowLyrics: boolean;
  stageShowBanner: boolean;
  loadedTracks: (TrackRecord | null)[];
  waveforms: (ParsedWaveform | null)[];
  lyrics: LrcLine[][];
  deckControls: DeckControls[];
  fxUnits: FxUnit[];
  crates: CrateRecord[];
  tracks: TrackRecord[];
  /** How many tracks the whole library holds, whatever crate or search is shown. */
  libraryTrackTotal: number;
  selectedCrateId: number | null;
  searchQuery: string;
  harmonicFilterOnly: boolean;
  matchActiveDeckFilter: boolean;
  stemsOnlyFilter: boolean;
  midiLearnActive: boolean;
  midiLearnTarget: MidiLearnTarget | null;
  stemCapabilities: StemCapabilities;
  modelCatalog: StemModelCatalogEntry[];
  modelManifest: ModelManifest;
  downloadStatus: StemDownloadStatus;
}

export interface TrackMetadataPatch {
  title?: string;
  artist?: string;
  album?: string;
  genre?: string;
  bpm?: number;
  camelot_key?: string;
}

export interface AppStateActions {
  // Layout and display
  setLayout(layout: Layout): void;
  /** Keeps a display setting in local storage and, inside the program, for the next run. */
  keepDisplaySetting(key: DisplaySettingKey, value: string): void;
  /** Forgets what a screen keeps under these keys, here and in the program. */
  forgetKeptState(keys: readonly string[]): void;
  setActiveModal(name: ModalName): void;
  toggleFxRibbon(): void;
  setWaveformZoomSec(seconds: number): void;
  setStagePreset(preset: number): void;
  setStageDeckMode(mode: string): void;
  setStageShowLyrics(show: boolean): void;
  setStageShowBanner(show: boolean): void;
  setListFontSizePx(px: number): void;
  setMusicBaseFolder(path: string): void;
  setLibraryFolderText(text: string): void;

  // Telemetry and played marks
  updateUiTelemetry(snapshot: TelemetrySnapshot): void;
  markTrackPlayed(id: number): void;
  toggleTrackPlayed(id: number): void;
  clearPlayedHistory(): void;

  // Mixer and decks
  setDeckControl<K extends keyof DeckControls>(deck: number, key: K, value: DeckControls[K]): void;
  setCrossfader(pos: number): void;
  setCrossfaderCurve(value: number): void;
  setSmartCrossfaderMode(value: number): void;
  setMasterVolume(value: number): void;
  setHeadphoneMix(value: number): void;
  setHeadphoneVolume(value: number): void;
  toggleSplitCue(): void;
  toggleSandboxMode(): void;
  setFxUnit(unit: number, patch: Partial<FxUnit>): void;
  /** Loads a track with its waveform and lyrics; rejects for a missing file or a command error. */
  loadTrackToDeck(deck: number, track: TrackRecord): Promise<void>;
  clearDeck(deck: number): void;
  /** Takes each deck's track from the program (a page that connects late shows what plays). */
  syncDecksFromProgram(): Promise<void>;
  /** Replaces the decks' records by the library's current ones (new tags, a landed analysis). */
  refreshLoadedTrackRecords(): Promise<void>;
  /** Takes the mixer's, the decks' and the FX units' settings from the program's parameters. */
  syncControlsFromProgram(): Promise<void>;

  // Booth lock, health, recording
  toggleBoothLock(): Promise<void>;
  setBoothToast(text: string): void;
  clearBoothToast(): void;
  refreshGigHealth(): Promise<void>;
  toggleRecording(): Promise<void>;
  clearRecordingToast(): void;
  /** Shows what the program reports without a command to answer it (a recording that stopped by itself, …). */
  showProgramNotice(notice: ProgramNotice): void;

  // Autoplay queue
  replaceAutomixQueue(tracks: TrackRecord[], name?: string | null): void;
  /** Names the queue (after a save) without touching its rows or cursor. */
  setActivePlaylistName(name: string | null): void;
  addToAutomixQueue(track: TrackRecord): void;
  appendTracksToAutoplayQueue(tracks: TrackRecord[]): void;
  insertTracksInAutoplayQueue(tracks: TrackRecord[], index: number): void;
  removeFromAutomixQueue(trackId: number): void;
  removeAutoplayIndex(index: number): void;
  moveAutoplayIndex(from: number, to: number): void;
  moveUnderNextInAutoplay(index: number): { title: string; targetIndex: number } | null;
  clearAutomixQueue(): void;
  setAutoplayCursor(index: number): void;
  setAutoplayFadeOutBeforeEndSec(seconds: number): void;
  toggleAutoplayLoopPlaylist(): void;
  toggleAutoplaySmartTrim(): void;
  setAutoplayTransitionPct(pct: number | null): void;

  // Autoplay session
  toggleAutomix(): Promise<void>;
  /** Stages the row and the next; rejects with a StagingFailure when a load failed (after staging the rest). */
  stageAutoplayAtIndex(index: number): Promise<void>;
  startAutoplaySession(index?: number): Promise<void>;
  /** Starts autoplay over what plays now: the song on air stays, and the queue (from row `index`) follows it. */
  mixIntoAutoplay(index?: number): Promise<void>;
  setAsNextInAutoplay(index: number): { deckLoaded: null; title: string } | null;
  triggerAutoplayFadeNow(): void;

  // Library and crates
  refreshLibrary(): Promise<void>;
  /** Replaces the autoplay queue's records by the library's current ones (rows and cursor stay). */
  refreshAutomixQueueRecords(): Promise<void>;
  setSearchQuery(query: string): void;
  setSelectedCrateId(id: number | null): void;
  toggleHarmonicFilter(): void;
  toggleStemsOnlyFilter(): void;
  toggleMatchActiveDeckFilter(): void;
  createCrate(name: string, colorHex: string, isSmart: boolean, smartRulesJson: string): Promise<CrateRecord>;
  updateCrate(id: number, name: string, colorHex: string, smartRulesJson: string): Promise<CrateRecord>;
  deleteCrate(id: number): Promise<void>;
  addTracksToCrate(id: number, trackIds: number[]): Promise<number>;
  removeTrackFromCrate(id: number, trackId: number): Promise<void>;
  updateTrackMetadata(id: number, patch: TrackMetadataPatch): Promise<TrackRecord | undefined>;

  // Start-up, session, MIDI learn, stems
  bootstrapApp(): Promise<void>;
  restoreSessionCheckpoint(): Promise<void>;
  dismissSessionCheckpoint(): Promise<void>;
  /** Drops the restore offer once restoring would change nothing. */
  reviewRestoreOffer(): void;
  toggleMidiLearn(): void;
  selectMidiLearnTarget(target: MidiLearnTarget | null): void;
  refreshStemManager(): Promise<void>;
}

export type AppState = AppStateFields & AppStateActions;
