// The stage output's pure rules: which deck the audience view follows, the record the main window
// publishes for the stage page, its change key, the stored record read back whole, and the three lyric
// lines on show. Plain functions; page's script thread (main window and stage window alike).
import { isFlag, isNumber, isText, listOf, shaped } from "../backend/recordChecks";
import type { TrackRecord } from "../backend/records";
import { currentLrcLineIndex, type LrcLine } from "../decode/lrc";
import { DeckFlags, type TelemetrySnapshot } from "../decode/telemetry";
import { DECK_LETTERS } from "../store/storeContext";
import { channelGain, type DeckMix } from "../store/audible";
import { measuredBpm, playedKey } from "../tracks/measured";

export const STAGE_PRESET_NAMES = ["Neon Tunnel", "Plasma Grid", "Spectrum Halo"] as const;

export const NO_TRACK_TITLE = "QUORVANE STAGE OUTPUT";
export const NO_TRACK_ARTIST = "Audio-Reactive Shader + Karaoke Ready";
export const DEFAULT_STAGE_BPM = 128;
export const DEFAULT_STAGE_SAMPLE_RATE = 44100;

/**
 * What the main window tells the stage page; position, beat and levels never travel in it. A type
 * rather than an interface so that it passes as the client's plain `StageState` record.
 */
export type StageStateRecord = {
  preset: number;
  sourceDeck: number;
  showLyrics: boolean;
  showBanner: boolean;
  trackTitle: string;
  trackArtist: string;
  camelotKey: string;
  bpm: number;
  sampleRate: number;
  lyrics: LrcLine[];
};

/** The stage page before any record arrives. */
export function initialStageState(): StageStateRecord {
  return {
    preset: 0,
    sourceDeck: 0,
    showLyrics: true,
    showBanner: true,
    trackTitle: NO_TRACK_TITLE,
    trackArtist: "Audio-Reactive Shader + Karaoke Display Ready",
    camelotKey: "--",
    bpm: DEFAULT_STAGE_BPM,
    sampleRate: DEFAULT_STAGE_SAMPLE_RATE,
    lyrics: [],
  };
}

const isLyricLine = (value: unknown): value is LrcLine =>
  typeof value === "object" &&
  value !== null &&
  Number.isFinite((value as LrcLine).timeSec) &&
  typeof (value as LrcLine).text === "string";

/**
 * A received or stored record laid over `base`: each field of the right type replaces the base's,
 * anything else keeps it, so a malformed record can never break the stage page's drawing.
 */
export function mergeStageState(base: StageStateRecord, value: unknown): StageStateRecord {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return base;
  const given = value as Record<string, unknown>;
  const merged: StageStateRecord = { ...base };
  const num = (key: "preset" | "sourceDeck" | "bpm" | "sampleRate") => {
    const v = given[key];
    if (typeof v === "number" && Number.isFinite(v)) merged[key] = v;
  };
  const bool = (key: "showLyrics" | "showBanner") => {
    if (typeof given[key] === "boolean") merged[key] = given[key] as boolean;
  };
  const text = (key: "trackTitle" | "trackArtist" | "camelotKey") => {
    if (typeof given[key] === "string") merged[key] = given[key] as string;
  };
  num("preset");
  num("sourceDeck");
  num("bpm");
  num("sampleRate");
  bool("showLyrics");
  bool("showBanner");
  text("trackTitle");
  text("trackArtist");
  text("camelotKey");
  if (Array.isArray(given.lyrics)) merged.lyrics = given.lyrics.filter(isLyricLine);
  return merged;
}

const isStageStateRecord = shaped<StageStateRecord>({
  preset: isNumber,
  sourceDeck: isNumber,
  showLyrics: isFlag,
  showBanner: isFlag,
  trackTitle: isText,
  trackArtist: isText,
  camelotKey: isText,
  bpm: isNumber,
  sampleRate: isNumber,
  lyrics: listOf(isLyricLine),
});

/** The stored record, read whole; absent, unreadable or not whole, the initial state. */
export function storedStageState(text: string | null): StageStateRecord {
  if (text === null || text === "") return initialStageState();
  try {
    const stored: unknown = JSON.parse(text);
    return isStageStateRecord(stored) ? mergeStageState(initialStageState(), stored) : initialStageState();
  } catch {
    return initialStageState();
  }
}

/**
 * The deck the stage follows. A deck mode ("0" to "3") is taken as it is; "auto" follows the
 * loudest playing deck (ties to the lower index), else the loaded deck on the crossfader's side,
 * else the first loaded deck, else deck A.
 */
export function pickStageSourceDeck(
  mode: string | number,
  loadedTracks: readonly (TrackRecord | null | undefined)[],
  telemetry: Pick<TelemetrySnapshot, "decks">,
  crossfaderPos: number,
  deckControls: readonly (DeckMix | undefined)[],
): number {
  if (mode !== "auto") {
    const deck = Number(mode);
    if (Number.isInteger(deck) && deck >= 0 && deck <= 3) return deck;
  }
  const loaded = (deck: number) => loadedTracks[deck] !== null && loadedTracks[deck] !== undefined;
  let best = -1;
  let bestGain = -1;
  for (let deck = 0; deck < 4; deck++) {
    const playing = ((telemetry.decks[deck]?.flags ?? 0) & DeckFlags.PLAYING) !== 0;
    if (!loaded(deck) || !playing) continue;
    const gain = channelGain(deck, deckControls[deck], crossfaderPos);
    if (gain > bestGain) {
      best = deck;
      bestGain = gain;
    }
  }
  if (best >= 0) return best;
  const sideDeck = crossfaderPos <= 0 ? 0 : 1;
  if (loaded(sideDeck)) return sideDeck;
  for (let deck = 0; deck < 4; deck++) if (loaded(deck)) return deck;
  return 0;
}

const positive = (value: number | null | undefined): value is number =>
  typeof value === "number" && Number.isFinite(value) && value > 0;

export interface StageStateInputs {
  preset: number;
  sourceDeck: number;
  showLyrics: boolean;
  showBanner: boolean;
  track: TrackRecord | null | undefined;
  /** The source deck's key shift: the audience reads the key the deck sounds in. */
  keyShift: number;
  deckLyrics: readonly LrcLine[] | null | undefined;
  effectiveBpm: number | null | undefined;
  sampleRate: number | null | undefined;
}

export function buildStageState(inputs: StageStateInputs): StageStateRecord {
  const { track } = inputs;
  // A tempo or key nobody measured is not shown to the audience as if it were.
  const measured = track ? measuredBpm(track) : null;
  const bpm = measured ?? (positive(inputs.effectiveBpm) ? inputs.effectiveBpm : DEFAULT_STAGE_BPM);
  const sampleRate = positive(track?.sample_rate)
    ? track.sample_rate
    : positive(inputs.sampleRate)
      ? inputs.sampleRate
      : DEFAULT_STAGE_SAMPLE_RATE;
  return {
    preset: inputs.preset,
    sourceDeck: inputs.sourceDeck,
    showLyrics: inputs.showLyrics,
    showBanner: inputs.showBanner,
    trackTitle: track ? track.title : NO_TRACK_TITLE,
    trackArtist: track ? track.artist : NO_TRACK_ARTIST,
    camelotKey: (track ? playedKey(track, inputs.keyShift) : "") || "--",
    bpm: Math.round(bpm * 10) / 10,
    sampleRate,
    lyrics: (inputs.deckLyrics ?? []).map((line) => ({ timeSec: line.timeSec, text: line.text })),
  };
}

/** What decides whether a record is worth sending again: everything but the lyric texts. */
export function stageChangeKey(record: StageStateRecord, trackId: number | null | undefined): string {
  return [
    record.preset,
    record.sourceDeck,
    record.showLyrics,
    record.showBanner,
    trackId ?? "none",
    record.trackTitle,
    record.trackArtist,
    record.camelotKey,
    record.bpm,
    record.sampleRate,
    record.lyrics.length,
  ].join("|");
}

export interface LyricLinesOnShow {
  previous: string | null;
  current: string;
  next: string | null;
}

/**
 * The three lines around `positionSec`: the line sung now (the first line before the first time
 * stamp), the one before it when there is one, and the one after it. Null for an empty list.
 */
export function lyricLinesAt(lines: readonly LrcLine[], positionSec: number): LyricLinesOnShow | null {
  if (lines.length === 0) return null;
  const found = currentLrcLineIndex(lines, positionSec);
  const n = found < 0 ? 0 : found;
  return {
    previous: found > 0 ? lines[n - 1]!.text : null,
    current: lines[n]!.text,
    next: n + 1 < lines.length ? lines[n + 1]!.text : null,
  };
}

export function stageDeckLetter(deck: number): string {
  return DECK_LETTERS[deck] ?? "A";
}

export function stagePresetName(preset: number): string {
  return STAGE_PRESET_NAMES[preset] ?? "Visualizer";
}

/** The pill at the stage page's top left. */
export function stagePillText(record: Pick<StageStateRecord, "sourceDeck" | "preset">): string {
  return `Stage Output • Deck ${stageDeckLetter(record.sourceDeck)} • ${stagePresetName(record.preset)}`;
}
