// The page's one state store (Zustand): the fields every screen reads and the actions that change
// them and send the matching commands. Controls change the store first and send without waiting;
// actions that await read the state again afterwards, so interleaved actions never write back a
// stale copy. Page's script thread.
import { create } from "zustand";
import { healthyGigStatus, type BackendApi } from "../backend/backendApi";
import { removeStored, writeStored } from "../backend/safeStorage";
import { BRIDGE_CLOSED } from "../backend/bridgeClient";
import type { CrateRecord, InitProgress, TrackRecord } from "../backend/records";
import type { LrcLine } from "../decode/lrc";
import { DeckFlags, defaultTelemetrySnapshot, GlobalFlags, type TelemetrySnapshot } from "../decode/telemetry";
import { placeholderWaveform, type ParsedWaveform } from "../decode/waveform";
import { createAutoplaySessionActions } from "../autoplay/autoplaySession";
import type { DriverLock } from "../autoplay/driverLock";
import { searchParts } from "../library/smartQuery";
import { harmonicReferenceKey } from "../library/libraryFilter";
import type { AppState, AppStateFields, TrackMetadataPatch } from "./appStoreTypes";
import { placeholderBpm, readDeckMedia, type DeckMedia } from "./deckMedia";
import { demoCrates, demoTracks, PREVIEW_LYRICS } from "./demoContent";
import { isLivePlaying, liveDeck, setLivePlayhead, setLivePlaying, type LiveTelemetry } from "./liveTelemetry";
import { DECK_CONTROL_PARAMS, defaultDeckControls, defaultFxUnits, fxParamWrites, paramValue } from "./mixerState";
import { insertRows, moveRow, removeRow, underNextTarget } from "./queueEdits";
import { deckRestoreSteps, recoverableFromCheckpoint, restoreChangesSomething, type PageNow } from "./sessionRestore";
import { programNoticeText, recordingRefusalText } from "./programNoticeText";
import { controlsFromParams } from "./programControls";
import { storeCopyOfSnapshot } from "./telemetryCopy";
import {
  clampListFontSizePx,
  isDisplaySettingKey,
  isLayout,
  readLayout,
  readListFontSizePx,
  readMusicBaseFolder,
  SettingKeys,
} from "./settings";
import { deckLetter, failureText, sendQuietly, type StoreContext } from "./storeContext";
import { createDisplaySettingWrites } from "./displaySettingWrites";
import { isolated } from "../common/bidi";

export const DECKS = 4;
export const BOOTH_TOAST_MS = 3500;
export const BOOTH_REFUSAL_TOAST_MS = 4000;
/** A notice of the program's (a skipped stem cache, a failed analysis) has longer words to read. */
export const NOTICE_TOAST_MS = 8000;
/** The recording toast names a file; one that tells of a failure stays longer. It never stays for good: it sits beside the controls. */
const RECORDING_TOAST_MS = 6000;
const RECORDING_PROBLEM_TOAST_MS = 12000;
const INIT_POLL_MS = 90;
/** The start-up steps of the page itself show from here on; the program's own never pass it. */
const PROGRAM_STARTUP_CEILING = 92;

export const BOOTH_LOCK_ARMED = "Booth Lock Armed: Playing decks protected & OS sleep disabled";
export const BOOTH_LOCK_DISARMED = "Booth Lock Disarmed";
export const PREVIEW_RECORDING_TOAST = "Preview recording simulated";
export const SESSION_RESTORED_TOAST = "Live Set Restored from Time Machine Checkpoint";

export function boothLockRefusal(deck: number): string {
  const letter = deckLetter(deck);
  return `Booth Lock Active: Deck ${letter} is playing live. Pause Deck ${letter} or unlock Booth Lock before loading.`;
}

export function missingFileText(track: TrackRecord): string {
  return `File not found on disk: ${isolated(track.file_path)}`;
}

function nativeStartupProgress(): InitProgress {
  return {
    percent: 5,
    stage: "Starting Quorvane Rezore",
    detail: "Connecting to native audio & library subsystem...",
    ready: false,
    error: null,
  };
}

function previewStartupProgress(): InitProgress {
  return { percent: 100, stage: "UI Preview Ready", detail: "Running standalone UI preview", ready: true, error: null };
}

function defaultStemCapabilities(): AppStateFields["stemCapabilities"] {
  return {
    built_in_separator_name: "Quorvane Basic Algorithmic Separator (Multi-Band + Mid/Side)",
    built_in_quality_note:
      "Runs immediately offline with zero downloads. Install HTDemucs ONNX for neural AI separation.",
    ai_model_installed: false,
    active_model_id: null,
    // No DirectML on Linux; the program answers false as well.
    directml_supported: false,
    execution_backend: "Built-In Algorithmic (Multi-Band & Mid-Side HPSS)",
    models_dir: "~/.local/share/quorvane/models",
  };
}

export function initialFields(isNativeShell: boolean): AppStateFields {
  return {
    isNativeShell,
    bridgeConnection: isNativeShell ? "connecting" : "open",
    startupProgress: isNativeShell ? nativeStartupProgress() : previewStartupProgress(),
    layout: readLayout(),
    showFxRibbon: false,
    activeModal: "none",
    uiTelemetry: defaultTelemetrySnapshot(),
    crossfaderPos: 0,
    crossfaderCurve: 0.25,
    smartCrossfaderMode: 0,
    masterVolume: 0.85,
    boothVolume: 0.7,
    headphoneMix: 0.35,
    headphoneVolume: 0.75,
    splitCue: false,
    sandboxMode: false,
    boothLock: false,
    boothToast: "",
    gigHealth: healthyGigStatus(),
    recoverableSession: null,
    recordingActive: false,
    recordingToast: "",
    recordingProblem: false,
    automixActive: false,
    automixQueue: [],
    autoplayFadeOutBeforeEndSec: 10,
    autoplayLoopPlaylist: true,
    autoplaySmartTrim: true,
    autoplayCurveBefore: null,
    autoplayCursor: 0,
    autoplayTransitionPct: null,
    autoplayManualFadeRequest: 0,
    autoplayDeckTrackIds: [null, null],
    autoplayFade: null,
    autoplayPendingLoad: null,
    autoplayRunsElsewhere: false,
    // The preview has no program and no other tab to wait for.
    autoplayStateRead: !isNativeShell,
    programAutomixActive: false,
    playedTrackIds: {},
    listFontSizePx: readListFontSizePx(),
    musicBaseFolder: readMusicBaseFolder(),
    libraryFolderText: readMusicBaseFolder(),
    activePlaylistName: null,
    waveformZoomSec: 8,
    stagePreset: 0,
    stageDeckMode: "auto",
    stageShowLyrics: true,
    stageShowBanner: true,
    loadedTracks: [null, null, null, null],
    waveforms: [null, null, null, null],
    lyrics: [[], [], [], []],
    deckControls: Array.from({ length: DECKS }, (_, deck) => defaultDeckControls(deck)),
    fxUnits: defaultFxUnits(),
    crates: [],
    tracks: [],
    libraryTrackTotal: 0,
    selectedCrateId: null,
    searchQuery: "",
    harmonicFilterOnly: false,
    matchActiveDeckFilter: false,
    stemsOnlyFilter: false,
    midiLearnActive: false,
    midiLearnTarget: null,
    stemCapabilities: defaultStemCapabilities(),
    modelCatalog: [],
    modelManifest: { active_model_id: null, installed: {} },
    downloadStatus: { state: "Idle" },
  };
}

function replaceAt<T>(list: readonly T[], index: number, value: T): T[] {
  const copy = [...list];
  copy[index] = value;
  return copy;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface AppStoreDeps {
  api: BackendApi;
  live: LiveTelemetry;
  /** Which tab drives autoplay: the page's own Web Lock unless a test gives another. */
  autoplayLock?: DriverLock;
}

export function createAppStore({ api, live, autoplayLock }: AppStoreDeps) {
  return create<AppState>()((set, get) => {
    const native = api.isNativeShell;
    const ctx: StoreContext = { get, set, api, live };
    const setGlobal = (param: string, value: number) => sendQuietly(api.setGlobalParam(param, value));

    // Library answers are numbered: only the newest refresh may write, so a slow answer to an old
    // search never replaces the list of a newer one.
    let libraryRequest = 0;
    // Per-deck load numbers: a slow load finishing after a newer one on the same deck is dropped.
    const deckLoads = [0, 0, 0, 0];
    // Loads this page has asked for and not yet heard back from: the program's word on such a deck
    // may still be the track before, and the load's own answer puts the new one.
    const loadsInFlight = [0, 0, 0, 0];
    const settingWrites = createDisplaySettingWrites((key, value) => sendQuietly(api.keepDisplaySetting(key, value)));
    // A value still waiting its turn is sent as the page goes, so a reload shows the last one.
    if (native && typeof window !== "undefined") window.addEventListener("pagehide", () => settingWrites.flush());
    let boothToastTimer: ReturnType<typeof setTimeout> | undefined;
    let recordingToastTimer: ReturnType<typeof setTimeout> | undefined;

    function showBoothToast(text: string, ms: number, stillOurs: (shown: string) => boolean = (shown) => shown === text) {
      set({ boothToast: text });
      clearTimeout(boothToastTimer);
      boothToastTimer = setTimeout(() => {
        if (stillOurs(get().boothToast)) set({ boothToast: "" });
      }, ms);
    }

    function showRecordingToast(text: string, problem: boolean): void {
      set({ recordingToast: text, recordingProblem: problem });
      clearTimeout(recordingToastTimer);
      if (text === "") return;
      recordingToastTimer = setTimeout(
        () => {
          if (get().recordingToast === text) set({ recordingToast: "", recordingProblem: false });
        },
        problem ? RECORDING_PROBLEM_TOAST_MS : RECORDING_TOAST_MS,
      );
    }

    /**
     * Puts a record on a deck with its media (`null` empties the deck in the page only); without
     * media the deck keeps its waveform and lyrics, as for new tags of the same track.
     */
    function putOnDeck(deck: number, record: TrackRecord | null, media?: DeckMedia | null): void {
      set((s) => ({
        loadedTracks: replaceAt(s.loadedTracks, deck, record),
        ...(media === undefined
          ? {}
          : { waveforms: replaceAt(s.waveforms, deck, media?.waveform ?? null), lyrics: replaceAt(s.lyrics, deck, media?.lyrics ?? []) }),
      }));
    }

    /** Each deck's track and whether it plays, and the queue, as the page knows them now. */
    function pageNow(): PageNow {
      const { loadedTracks, automixQueue } = get();
      return {
        decks: [0, 1, 2, 3].map((deck) => ({ trackId: loadedTracks[deck]?.id ?? null, playing: isLivePlaying(live, deck) })),
        queueIds: automixQueue.map((track) => track.id),
      };
    }

    function refreshLibraryQuietly(): void {
      get()
        .refreshLibrary()
        .catch((error: unknown) => console.warn("[Quorvane] library refresh failed", error));
    }

    const session = createAutoplaySessionActions(ctx, autoplayLock);

    return {
      ...initialFields(native),

      // Layout and display
      setLayout: (layout) => {
        set({ layout });
        get().keepDisplaySetting(SettingKeys.LAST_LAYOUT, layout);
      },
      keepDisplaySetting: (key, value) => {
        writeStored(key, value);
        if (native) settingWrites.write(key, value);
      },
      forgetKeptState: (keys) => {
        for (const key of keys) {
          removeStored(key);
          if (native && isDisplaySettingKey(key)) settingWrites.writeNow(key, null);
        }
      },
      setActiveModal: (activeModal) => set({ activeModal }),
      toggleFxRibbon: () => set((s) => ({ showFxRibbon: !s.showFxRibbon })),
      setWaveformZoomSec: (waveformZoomSec) => set({ waveformZoomSec }),
      setStagePreset: (stagePreset) => set({ stagePreset }),
      setStageDeckMode: (stageDeckMode) => set({ stageDeckMode }),
      setStageShowLyrics: (stageShowLyrics) => set({ stageShowLyrics }),
      setStageShowBanner: (stageShowBanner) => set({ stageShowBanner }),
      setListFontSizePx: (px) => {
        const listFontSizePx = clampListFontSizePx(px);
        set({ listFontSizePx });
        get().keepDisplaySetting(SettingKeys.LIST_FONT_SIZE_PX, String(listFontSizePx));
      },
      setMusicBaseFolder: (musicBaseFolder) => {
        // The library's folder field follows a base folder chosen in Settings at once.
        set({ musicBaseFolder, libraryFolderText: musicBaseFolder });
        get().keepDisplaySetting(SettingKeys.MUSIC_BASE_FOLDER, musicBaseFolder);
      },
      // Held in the store, not the list, so that a layout change (which builds the list anew)
      // keeps what was typed.
      setLibraryFolderText: (libraryFolderText) => set({ libraryFolderText }),

      // Telemetry and played marks
      updateUiTelemetry: (snapshot: TelemetrySnapshot) => {
        const state = get();
        let played = state.playedTrackIds;
        for (let deck = 0; deck < DECKS; deck++) {
          const track = state.loadedTracks[deck];
          const flags = snapshot.decks[deck]?.flags ?? 0;
          if (track && (flags & DeckFlags.PLAYING) !== 0 && !played[track.id]) {
            if (played === state.playedTrackIds) played = { ...played };
            played[track.id] = true;
          }
        }
        const update: Partial<AppState> = {};
        const uiTelemetry = storeCopyOfSnapshot(state.uiTelemetry, snapshot);
        if (uiTelemetry !== state.uiTelemetry) update.uiTelemetry = uiTelemetry;
        if (played !== state.playedTrackIds) update.playedTrackIds = played;
        if (native) {
          const sandboxMode = (snapshot.globalFlags & GlobalFlags.SANDBOX_ACTIVE) !== 0;
          const recordingActive = (snapshot.globalFlags & GlobalFlags.RECORDING_ACTIVE) !== 0;
          if (sandboxMode !== state.sandboxMode) update.sandboxMode = sandboxMode;
          if (recordingActive !== state.recordingActive) update.recordingActive = recordingActive;
        }
        // Nothing changed: no subscriber hears of it.
        if (Object.keys(update).length > 0) set(update);
      },
      markTrackPlayed: (id) => {
        if (get().playedTrackIds[id]) return;
        set((s) => ({ playedTrackIds: { ...s.playedTrackIds, [id]: true } }));
      },
      toggleTrackPlayed: (id) =>
        set((s) => {
          const playedTrackIds = { ...s.playedTrackIds };
          if (playedTrackIds[id]) delete playedTrackIds[id];
          else playedTrackIds[id] = true;
          return { playedTrackIds };
        }),
      clearPlayedHistory: () => set({ playedTrackIds: {} }),

      // Mixer and decks
      setDeckControl: (deck, key, value) => {
        if (get().deckControls[deck] === undefined) return;
        set((s) => ({ deckControls: replaceAt(s.deckControls, deck, { ...s.deckControls[deck]!, [key]: value }) }));
        const param = DECK_CONTROL_PARAMS[key];
        if (param !== undefined && (typeof value === "number" || typeof value === "boolean")) {
          sendQuietly(api.setDeckParam(deck, param, paramValue(value)));
        }
      },
      setCrossfader: (crossfaderPos) => {
        set({ crossfaderPos });
        setGlobal("CrossfaderPos", crossfaderPos);
      },
      setCrossfaderCurve: (crossfaderCurve) => {
        set({ crossfaderCurve });
        setGlobal("CrossfaderCurve", crossfaderCurve);
      },
      setSmartCrossfaderMode: (smartCrossfaderMode) => {
        set({ smartCrossfaderMode });
        setGlobal("CrossfaderFusionEnabled", smartCrossfaderMode);
      },
      setMasterVolume: (masterVolume) => {
        set({ masterVolume });
        setGlobal("MasterVolume", masterVolume);
      },
      setHeadphoneMix: (headphoneMix) => {
        set({ headphoneMix });
        setGlobal("HeadphoneMix", headphoneMix);
      },
      setHeadphoneVolume: (headphoneVolume) => {
        set({ headphoneVolume });
        setGlobal("HeadphoneVolume", headphoneVolume);
      },
      toggleSplitCue: () => {
        const splitCue = !get().splitCue;
        set({ splitCue });
        setGlobal("SplitCueEnabled", paramValue(splitCue));
      },
      toggleSandboxMode: () => {
        const sandboxMode = !get().sandboxMode;
        set({ sandboxMode });
        sendQuietly(api.setSandboxMode(sandboxMode));
      },
      setFxUnit: (unit, patch) => {
        const current = get().fxUnits[unit];
        if (current === undefined) return;
        const merged = { ...current, ...patch };
        set((s) => ({ fxUnits: replaceAt(s.fxUnits, unit, { ...s.fxUnits[unit]!, ...patch }) }));
        for (const [param, value] of fxParamWrites(patch, merged)) sendQuietly(api.setFxParam(unit, param, value));
      },
      loadTrackToDeck: async (deck, track) => {
        if (track.missing_on_disk || track.id < 0) throw missingFileText(track);
        if (get().boothLock && isLivePlaying(live, deck)) {
          showBoothToast(boothLockRefusal(deck), BOOTH_REFUSAL_TOAST_MS);
          return;
        }
        const load = ++deckLoads[deck]!;
        let record: TrackRecord;
        let waveform: ParsedWaveform;
        let lyrics: LrcLine[];
        if (native) {
          try {
            loadsInFlight[deck]!++;
            record = await api.loadTrackToDeck(deck, track.id);
          } catch (error) {
            const text = failureText(error);
            if (text.includes("Booth Lock Active")) {
              showBoothToast(text, BOOTH_REFUSAL_TOAST_MS);
              return;
            }
            throw error;
          } finally {
            loadsInFlight[deck]!--;
          }
          ({ waveform, lyrics } = await readDeckMedia(api, record));
        } else {
          record = track;
          waveform = placeholderWaveform(placeholderBpm(track));
          lyrics = PREVIEW_LYRICS.map((line) => ({ ...line }));
        }
        if (load !== deckLoads[deck]) return;
        const deckRecord = liveDeck(live, deck);
        deckRecord.totalFrames = waveform.totalFrames;
        deckRecord.effectiveBpm = track.bpm;
        deckRecord.flags |= DeckFlags.TRACK_LOADED;
        putOnDeck(deck, record, { waveform, lyrics });
      },
      syncDecksFromProgram: async () => {
        if (!native) return;
        const marks = [...deckLoads];
        const states = await api.getDeckStates();
        if (!Array.isArray(states)) return;
        await Promise.all(
          [0, 1, 2, 3].map(async (deck) => {
            const program = states[deck];
            if (program === undefined) return;
            // The snapshot says the same within a few milliseconds; until it comes, the canvases
            // and the restore offer already see where the deck stands.
            setLivePlayhead(live, deck, program.playhead_frame);
            setLivePlaying(live, deck, program.playing);
            if (loadsInFlight[deck]! > 0) return;
            const held = get().loadedTracks[deck] ?? null;
            const track = program.track;
            if (track === null) {
              if (held !== null && marks[deck] === deckLoads[deck]) putOnDeck(deck, null, null);
              return;
            }
            // The same track: the program's record carries its cues and tags as they are now (a
            // cue stamped in another page, or before a reload); the waveform stays.
            if (held?.id === track.id) {
              if (marks[deck] === deckLoads[deck]) putOnDeck(deck, { ...held, ...track });
              return;
            }
            const media = await readDeckMedia(api, track);
            // A load the user started meanwhile is newer than what the program said.
            if (marks[deck] !== deckLoads[deck]) return;
            liveDeck(live, deck).flags |= DeckFlags.TRACK_LOADED;
            putOnDeck(deck, track, media);
          }),
        );
      },
      refreshLoadedTrackRecords: async () => {
        if (!native) return;
        const ids = [...new Set(get().loadedTracks.flatMap((track) => (track && track.id > 0 ? [track.id] : [])))];
        if (ids.length === 0) return;
        const fresh = new Map((await api.getTracksByIds(ids)).map((track) => [track.id, track]));
        await Promise.all(
          get().loadedTracks.map(async (held, deck) => {
            const record = held ? fresh.get(held.id) : undefined;
            if (!held || !record) return;
            const mark = deckLoads[deck];
            // An analysis that landed brings the track's first real waveform.
            const media = record.waveform_cache_path !== held.waveform_cache_path ? await readDeckMedia(api, record) : undefined;
            if (mark !== deckLoads[deck] || get().loadedTracks[deck]?.id !== record.id) return;
            putOnDeck(deck, { ...held, ...record }, media);
          }),
        );
      },
      syncControlsFromProgram: async () => {
        if (!native) return;
        const params = await api.getParams();
        if (params === null) return;
        // Read against the state as it is when the answer comes, not when it was asked for.
        const update = controlsFromParams(params, get());
        if (update !== null) set(update);
      },
      clearDeck: (deck) => {
        sendQuietly(api.setDeckParam(deck, "Play", 0));
        setLivePlaying(live, deck, false);
        setLivePlayhead(live, deck, 0);
        liveDeck(live, deck).totalFrames = 0;
        if (deck >= 0 && deck < DECKS) deckLoads[deck]!++;
        putOnDeck(deck, null, null);
      },

      // Booth lock, health, recording
      toggleBoothLock: async () => {
        const boothLock = !get().boothLock;
        const toast = boothLock ? BOOTH_LOCK_ARMED : BOOTH_LOCK_DISARMED;
        set({ boothLock, boothToast: toast });
        try {
          await api.setBoothLock(boothLock);
        } catch (error) {
          // The program kept its state: show what holds, not what was asked for.
          console.warn("[Quorvane] booth lock change failed", error);
          set((s) => ({ boothLock: !boothLock, boothToast: s.boothToast === toast ? "" : s.boothToast }));
        }
        await get().refreshGigHealth();
        // Its own timer: a toast shown meanwhile keeps its own clearing.
        setTimeout(() => {
          if (get().boothToast.startsWith("Booth Lock ")) set({ boothToast: "" });
        }, BOOTH_TOAST_MS);
      },
      setBoothToast: (text) => showBoothToast(text, BOOTH_TOAST_MS),
      clearBoothToast: () => set({ boothToast: "" }),
      refreshGigHealth: async () => {
        try {
          set({ gigHealth: await api.getGigHealthStatus() });
        } catch {
          // A failed poll leaves the last report; the next poll tries again.
        }
      },
      toggleRecording: async () => {
        if (!native) {
          const recordingActive = !get().recordingActive;
          set({ recordingActive });
          showRecordingToast(recordingActive ? PREVIEW_RECORDING_TOAST : "", false);
          return;
        }
        const starting = !get().recordingActive;
        let status: string;
        try {
          status = await api.toggleRecording();
        } catch (error) {
          // REC follows the engine's flag in the telemetry; the toast says what went wrong.
          showRecordingToast(recordingRefusalText(starting, failureText(error)), true);
          return;
        }
        set((s) => ({ recordingActive: !s.recordingActive }));
        showRecordingToast(status, false);
      },
      clearRecordingToast: () => showRecordingToast("", false),
      showProgramNotice: (notice) => {
        if (notice.kind === "recording-stopped") {
          set({ recordingActive: false });
          showRecordingToast(programNoticeText(notice), true);
        } else if (notice.kind === "recording-held") {
          // Each second's count replaces the last, in red until the held audio is written.
          showRecordingToast(programNoticeText(notice), !notice.written);
        } else {
          showBoothToast(programNoticeText(notice), NOTICE_TOAST_MS);
        }
      },

      // Autoplay queue
      replaceAutomixQueue: (tracks, name) =>
        set({ automixQueue: [...tracks], autoplayCursor: 0, activePlaylistName: name ?? null }),
      setActivePlaylistName: (activePlaylistName) => set({ activePlaylistName }),
      addToAutomixQueue: (track) => set((s) => ({ automixQueue: [...s.automixQueue, track] })),
      appendTracksToAutoplayQueue: (tracks) => set((s) => ({ automixQueue: [...s.automixQueue, ...tracks] })),
      insertTracksInAutoplayQueue: (tracks, index) =>
        set((s) => {
          const { queue, cursor } = insertRows({ queue: s.automixQueue, cursor: s.autoplayCursor }, tracks, index);
          return { automixQueue: queue, autoplayCursor: cursor };
        }),
      removeFromAutomixQueue: (trackId) =>
        set((s) => ({ automixQueue: s.automixQueue.filter((track) => track.id !== trackId) })),
      removeAutoplayIndex: (index) =>
        set((s) => {
          const { queue, cursor } = removeRow({ queue: s.automixQueue, cursor: s.autoplayCursor }, index);
          return { automixQueue: queue, autoplayCursor: cursor };
        }),
      moveAutoplayIndex: (from, to) =>
        set((s) => {
          const { queue, cursor } = moveRow({ queue: s.automixQueue, cursor: s.autoplayCursor }, from, to);
          return { automixQueue: queue, autoplayCursor: cursor };
        }),
      moveUnderNextInAutoplay: (index) => {
        const { automixQueue, autoplayCursor } = get();
        const targetIndex = underNextTarget(automixQueue.length, autoplayCursor, index);
        if (targetIndex === null) return null;
        const title = automixQueue[index]!.title;
        get().moveAutoplayIndex(index, targetIndex);
        return { title, targetIndex };
      },
      clearAutomixQueue: () => set({ automixQueue: [], autoplayCursor: 0 }),
      setAutoplayCursor: (autoplayCursor) => set({ autoplayCursor }),
      setAutoplayFadeOutBeforeEndSec: (seconds) =>
        set({ autoplayFadeOutBeforeEndSec: Math.min(60, Math.max(1, Number.isFinite(seconds) ? seconds : 10)) }),
      toggleAutoplayLoopPlaylist: () => set((s) => ({ autoplayLoopPlaylist: !s.autoplayLoopPlaylist })),
      toggleAutoplaySmartTrim: () => {
        const autoplaySmartTrim = !get().autoplaySmartTrim;
        set({ autoplaySmartTrim });
        setGlobal("SmartAutoplayTrimEnabled", paramValue(autoplaySmartTrim));
      },
      setAutoplayTransitionPct: (autoplayTransitionPct) => set({ autoplayTransitionPct }),

      // Autoplay session
      ...session,

      // Library and crates
      refreshLibrary: async () => {
        if (!native) return;
        const request = ++libraryRequest;
        const state = get();
        // The harmonic tiers follow the master deck's track in the key it sounds in; the shell
        // refreshes the list whenever that key changes.
        const masterCamelot = harmonicReferenceKey(
          state.loadedTracks,
          state.uiTelemetry,
          state.deckControls.map((controls) => controls.keyShift),
        );
        let answers: [TrackRecord[], CrateRecord[], number];
        try {
          answers = await Promise.all([
            api.searchTracks({
              // A tempo range or key word in the text travels as the filter's bounds and key;
              // the full-text query gets only the other words.
              ...searchParts(state.searchQuery),
              crate_id: state.selectedCrateId,
              stems_only: state.stemsOnlyFilter,
              master_camelot: masterCamelot,
              harmonic_only: state.harmonicFilterOnly,
            }),
            api.listCrates(),
            api.countLibraryTracks(),
          ]);
        } catch (error) {
          if (request !== libraryRequest) return;
          throw error;
        }
        if (request !== libraryRequest) return;
        set({ tracks: answers[0], crates: answers[1], libraryTrackTotal: answers[2] });
        // Another page deleted the crate this list showed: the whole library shows instead.
        const selected = get().selectedCrateId;
        if (selected !== null && !answers[1].some((crate) => crate.id === selected)) get().setSelectedCrateId(null);
      },
      refreshAutomixQueueRecords: async () => {
        if (!native) return;
        // Placeholders of missing files (ids not above 0) are not in the library.
        const ids = [...new Set(get().automixQueue.flatMap((track) => (track.id > 0 ? [track.id] : [])))];
        if (ids.length === 0) return;
        const fresh = new Map((await api.getTracksByIds(ids)).map((track) => [track.id, track]));
        // Mapped over the queue as it is now: rows added, moved or removed meanwhile stay so. The
        // row's own front-end fields (missing mark, playlist path) are kept under the new record.
        set((s) => ({
          automixQueue: s.automixQueue.map((row) => {
            const record = fresh.get(row.id);
            return record === undefined ? row : { ...row, ...record };
          }),
        }));
      },
      setSearchQuery: (searchQuery) => {
        set({ searchQuery });
        refreshLibraryQuietly();
      },
      setSelectedCrateId: (selectedCrateId) => {
        set({ selectedCrateId });
        refreshLibraryQuietly();
      },
      toggleHarmonicFilter: () => {
        set((s) => ({ harmonicFilterOnly: !s.harmonicFilterOnly }));
        refreshLibraryQuietly();
      },
      toggleStemsOnlyFilter: () => {
        set((s) => ({ stemsOnlyFilter: !s.stemsOnlyFilter }));
        refreshLibraryQuietly();
      },
      toggleMatchActiveDeckFilter: () => set((s) => ({ matchActiveDeckFilter: !s.matchActiveDeckFilter })),
      createCrate: async (name, colorHex, isSmart, smartRulesJson) => {
        const crate = await api.createUserCrate(name, colorHex, isSmart, smartRulesJson);
        set((s) => ({
          crates: [...s.crates, crate],
          selectedCrateId: crate.id,
          ...(crate.is_smart_crate ? {} : { tracks: [] }),
        }));
        if (native) refreshLibraryQuietly();
        return crate;
      },
      updateCrate: async (id, name, colorHex, smartRulesJson) => {
        const answer = await api.updateUserCrate(id, name, colorHex, smartRulesJson);
        let merged = answer;
        set((s) => ({
          crates: s.crates.map((crate) => {
            if (crate.id !== id) return crate;
            // The update never changes a crate's kind; the preview's answer does not know it.
            merged = { ...crate, ...answer, is_smart_crate: crate.is_smart_crate };
            return merged;
          }),
        }));
        if (native) refreshLibraryQuietly();
        return merged;
      },
      deleteCrate: async (id) => {
        await api.deleteUserCrate(id);
        set((s) => ({
          crates: s.crates.filter((crate) => crate.id !== id),
          selectedCrateId: s.selectedCrateId === id ? null : s.selectedCrateId,
        }));
        if (native) refreshLibraryQuietly();
      },
      addTracksToCrate: async (id, trackIds) => {
        const count = await api.addTracksToCrate(id, trackIds);
        if (native) refreshLibraryQuietly();
        else
          set((s) => ({
            crates: s.crates.map((crate) => (crate.id === id ? { ...crate, track_count: crate.track_count + count } : crate)),
          }));
        return count;
      },
      removeTrackFromCrate: async (id, trackId) => {
        await api.removeTrackFromCrate(id, trackId);
        if (native) refreshLibraryQuietly();
        else
          set((s) => ({
            crates: s.crates.map((crate) =>
              crate.id === id ? { ...crate, track_count: Math.max(0, crate.track_count - 1) } : crate,
            ),
          }));
      },
      updateTrackMetadata: async (id, patch: TrackMetadataPatch) => {
        const state = get();
        if (native) {
          // Tags left out of the patch keep the texts the page knows for the track; a tempo or key
          // left out keeps the library's own, so that nothing nobody measured or typed is written.
          const known = state.tracks.find((t) => t.id === id) ?? state.loadedTracks.find((t) => t?.id === id) ?? null;
          const record = await api.updateTrackMetadata(
            id,
            patch.title ?? known?.title ?? "",
            patch.artist ?? known?.artist ?? "",
            patch.album ?? known?.album ?? "",
            patch.genre ?? known?.genre ?? "",
            patch.bpm ?? null,
            patch.camelot_key ?? null,
          );
          set((s) => ({ loadedTracks: s.loadedTracks.map((track) => (track?.id === id ? record : track)) }));
          refreshLibraryQuietly();
          return record;
        }
        let merged: TrackRecord | undefined;
        set((s) => ({
          tracks: s.tracks.map((track) => {
            if (track.id !== id) return track;
            const updated = { ...track, ...patch };
            merged ??= updated;
            return updated;
          }),
          loadedTracks: s.loadedTracks.map((track) => (track?.id === id ? { ...track, ...patch } : track)),
        }));
        return merged ?? get().tracks[0];
      },

      // Start-up, session, MIDI learn, stems
      bootstrapApp: async () => {
        if (!native) {
          const tracks = demoTracks();
          set({ crates: demoCrates(), tracks, libraryTrackTotal: tracks.length });
        } else {
          // Run again after a reconnect: the overlay starts over rather than from its last 100 %.
          set({ startupProgress: nativeStartupProgress() });
          let unsubscribe: (() => void) | undefined;
          try {
            unsubscribe = await api.subscribeInitProgress((event) =>
              set((s) => ({
                startupProgress: {
                  ...event,
                  ready: false,
                  percent: Math.min(PROGRAM_STARTUP_CEILING, Math.max(s.startupProgress.percent, event.percent)),
                },
              })),
            );
            for (;;) {
              const answer = await api.getInitProgress();
              set((s) => ({
                startupProgress: {
                  ...answer,
                  ready: false,
                  percent: answer.ready
                    ? Math.max(PROGRAM_STARTUP_CEILING, s.startupProgress.percent)
                    : Math.max(s.startupProgress.percent, answer.percent),
                },
              }));
              if (answer.error) return;
              if (answer.ready) break;
              await sleep(INIT_POLL_MS);
            }
            set({
              startupProgress: {
                percent: 94,
                stage: "Loading Library & Crates",
                detail: "Indexing playlists, tracks & FTS5 search cache...",
                ready: false,
                error: null,
              },
            });
            set({ crates: await api.listCrates() });
            await get().refreshLibrary();
            set({
              startupProgress: {
                percent: 98,
                stage: "Preparing Stems 2.0 & Gig Safety",
                // Linux has no DirectML: the stem models are checked for the CPU.
                detail: "Checking stem models & Time Machine recovery...",
                ready: false,
                error: null,
              },
            });
            await get().refreshStemManager();
            // What the decks hold and do, and where the mixer's controls stand, come from the
            // program before any screen shows them or a restore is offered.
            await get().syncDecksFromProgram();
            await get().syncControlsFromProgram();
          } catch (error) {
            // The bridge went away: start-up runs again when it is back (the page shows that it is
            // disconnected meanwhile), so this is no start-up failure.
            if (failureText(error) === BRIDGE_CLOSED) return;
            set({
              startupProgress: {
                percent: 100,
                stage: "Startup Warning",
                detail: "Encountered an issue during startup",
                ready: false,
                error: failureText(error),
              },
            });
            return;
          } finally {
            unsubscribe?.();
          }
        }
        try {
          const recoverable = recoverableFromCheckpoint(await api.getSessionCheckpoint());
          // A checkpoint whose restore would change nothing (the decks already hold its tracks or
          // play, the page holds its queue) is not offered.
          set({ recoverableSession: recoverable !== null && restoreChangesSomething(recoverable, pageNow()) ? recoverable : null });
        } catch {
          // A checkpoint that cannot be read offers no restore.
        }
        set({ startupProgress: { percent: 100, stage: "Ready", detail: "Quorvane Pro x64 Ready", ready: true, error: null } });
      },
      restoreSessionCheckpoint: async () => {
        const saved = get().recoverableSession;
        set({ recoverableSession: null });
        if (saved === null) return;
        try {
          // Decided now, not when the banner appeared: a deck started since is left alone too.
          const now = pageNow();
          const steps = deckRestoreSteps(saved.decks, now.decks);
          const queueIds = Array.isArray(saved.automixQueueTrackIds) ? saved.automixQueueTrackIds : [];
          const decks = Array.isArray(saved.decks) ? saved.decks : [];
          const loads = decks.flatMap((deck, index) => (deck && steps[index] === "load" ? [deck.trackId] : []));
          const wanted = [...new Set([...queueIds, ...loads])];
          const fetched = native
            ? await api.getTracksByIds(wanted)
            : demoTracks().filter((track) => wanted.includes(track.id));
          const byId = new Map(fetched.map((track) => [track.id, track]));
          if (isLayout(saved.layout)) get().setLayout(saved.layout);
          // The crossfader decides what the audience hears: never moved under a playing deck.
          if (!now.decks.some((deck) => deck.playing)) {
            get().setCrossfader(typeof saved.crossfaderPos === "number" ? saved.crossfaderPos : 0);
          }
          const queue = queueIds.flatMap((id) => {
            const track = byId.get(id);
            return track ? [track] : [];
          });
          if (queue.length > 0) {
            const savedCursor = typeof saved.autoplayCursor === "number" ? saved.autoplayCursor : 0;
            // The played marks come back with the queue they were made in.
            const played: Record<number, true> = {};
            for (const id of saved.playedTrackIds ?? []) played[id] = true;
            set({
              automixQueue: queue,
              autoplayCursor: Math.min(savedCursor, queue.length),
              activePlaylistName: saved.activePlaylistName ?? null,
              playedTrackIds: played,
            });
          }
          for (let deck = 0; deck < DECKS; deck++) {
            const entry = decks[deck];
            const track = entry ? byId.get(entry.trackId) : undefined;
            if (!entry || !track || steps[deck] !== "load" || isLivePlaying(live, deck)) continue;
            await get().loadTrackToDeck(deck, track);
            const frame = Math.floor(entry.playheadFrame);
            if (frame > 0) {
              sendQuietly(api.deckSeek(deck, frame));
              setLivePlayhead(live, deck, frame);
            }
          }
        } catch (error) {
          // A failed step ends the restore there: what was restored stays, and no toast claims more.
          console.warn("[Quorvane] session restore stopped", error);
          return;
        }
        showBoothToast(SESSION_RESTORED_TOAST, BOOTH_TOAST_MS);
      },
      reviewRestoreOffer: () => {
        const session = get().recoverableSession;
        // Loading exactly the saved tracks, or a set playing on every saved deck, leaves nothing
        // to restore: the offer goes, and the page saves the set it now holds.
        if (session !== null && !restoreChangesSomething(session, pageNow())) set({ recoverableSession: null });
      },
      dismissSessionCheckpoint: async () => {
        set({ recoverableSession: null });
        try {
          await api.dismissSessionCheckpoint();
        } catch (error) {
          console.warn("[Quorvane] dismissing the session checkpoint failed", error);
        }
      },
      toggleMidiLearn: () => set((s) => ({ midiLearnActive: !s.midiLearnActive, midiLearnTarget: null })),
      selectMidiLearnTarget: (midiLearnTarget) => set({ midiLearnTarget }),
      refreshStemManager: async () => {
        if (!native) return;
        const [stemCapabilities, modelCatalog, modelManifest, downloadStatus] = await Promise.all([
          api.getStemCapabilities(),
          api.listStemModelCatalog(),
          api.getStemModelManifest(),
          api.getStemDownloadStatus(),
        ]);
        set({ stemCapabilities, modelCatalog, modelManifest, downloadStatus });
      },
    };
  });
}

export type AppStore = ReturnType<typeof createAppStore>;
