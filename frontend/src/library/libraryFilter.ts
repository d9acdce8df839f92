// The library browser's own narrowing of the search result: the three toggles, the rescue filter
// that follows the active deck (compatible key, ±6 % tempo with half and double tempo, unplayed),
// the smart query's tempo range and key, and the order; plus the deck choices of a double-click
// and of the rescue filter. Pure; page's script thread (runs on every telemetry refresh).
import type { TrackRecord } from "../backend/records";
import { DeckFlags, type TelemetrySnapshot } from "../decode/telemetry";

/** The part of a snapshot the list reads: the decks' flags and tempos. */
type DeckTelemetry = Pick<TelemetrySnapshot, "decks">;
import { fileNameOfPath } from "../tracks/columns";
import { measuredBpm, measuredKey, playedKey } from "../tracks/measured";
import { harmonicTier } from "./harmonicTier";
import { parseSmartQuery } from "./smartQuery";

export const TEMPO_TOLERANCE = 0.06;
/** Tier 0 sorts after every real tier. */
const UNRANKED_TIER = 9;

const deckFlags = (telemetry: DeckTelemetry, deck: number) => telemetry.decks[deck]?.flags ?? 0;

/** The deck the rescue filter follows: master, else playing, else any loaded deck; null for none. */
export function referenceDeck(loadedTracks: readonly (TrackRecord | null)[], telemetry: DeckTelemetry): number | null {
  const loaded = [0, 1, 2, 3].filter((deck) => loadedTracks[deck] != null);
  return (
    loaded.find((deck) => (deckFlags(telemetry, deck) & DeckFlags.MASTER) !== 0) ??
    loaded.find((deck) => (deckFlags(telemetry, deck) & DeckFlags.PLAYING) !== 0) ??
    loaded[0] ??
    null
  );
}

/**
 * The key the library's harmonic advice is graded against: the reference deck's track in the key
 * it sounds in, key shift included; null while no deck holds a track with a key.
 */
export function harmonicReferenceKey(
  loadedTracks: readonly (TrackRecord | null)[],
  telemetry: DeckTelemetry,
  keyShifts: readonly number[],
): string | null {
  const deck = referenceDeck(loadedTracks, telemetry);
  const key = deck === null ? "" : playedKey(loadedTracks[deck]!, keyShifts[deck] ?? 0);
  return key === "" ? null : key;
}

/** Within ±6 % of the reference at the track's own, double or half tempo. */
export function tempoCompatible(bpm: number, referenceBpm: number): boolean {
  return [bpm, 2 * bpm, 0.5 * bpm].some((candidate) => Math.abs(candidate - referenceBpm) / referenceBpm <= TEMPO_TOLERANCE);
}

export interface LibraryView {
  tracks: readonly TrackRecord[];
  searchQuery: string;
  stemsOnly: boolean;
  harmonicOnly: boolean;
  matchActiveDeck: boolean;
  loadedTracks: readonly (TrackRecord | null)[];
  telemetry: DeckTelemetry;
  playedTrackIds: Readonly<Record<number, true>>;
  /** Each deck's key shift in semitones: the reference key is the one the deck sounds in. */
  keyShifts?: readonly number[];
}

function searchableText(track: TrackRecord): string {
  // A tempo or key nobody measured is a dash on screen, and no text finds it.
  return [track.title, track.artist, fileNameOfPath(track.file_path), track.genre, measuredKey(track), String(measuredBpm(track) ?? "")]
    .join(" ")
    .toLowerCase();
}

export function shownTracks(view: LibraryView): TrackRecord[] {
  const { text, range, key } = parseSmartQuery(view.searchQuery);
  const refDeck = view.matchActiveDeck ? referenceDeck(view.loadedTracks, view.telemetry) : null;
  const refTrack = refDeck === null ? null : view.loadedTracks[refDeck]!;
  const refBpm =
    refDeck === null ? 0 : (view.telemetry.decks[refDeck]?.effectiveBpm || 0) > 0 ? view.telemetry.decks[refDeck]!.effectiveBpm : (measuredBpm(refTrack!) ?? 0);
  const refKey = refTrack === null ? "" : playedKey(refTrack, view.keyShifts?.[refDeck!] ?? 0);

  const kept = view.tracks.filter((track) => {
    const bpm = measuredBpm(track);
    if (view.stemsOnly && !track.stem_cache_path) return false;
    if (view.harmonicOnly && track.harmonic_match_tier === 0) return false;
    if (refTrack !== null) {
      if (track.id === refTrack.id || view.playedTrackIds[track.id]) return false;
      // Graded here against the reference as it is now: the search's tiers may be a refresh behind.
      const tier = harmonicTier(refKey, measuredKey(track));
      if (tier === 0) return false;
      if (refBpm > 0 && bpm !== null && !tempoCompatible(bpm, refBpm)) return false;
    }
    if (range !== null && (bpm === null || bpm < range.low || bpm > range.high)) return false;
    if (key !== null && measuredKey(track).toLowerCase() !== key) return false;
    if (range === null && key === null && text !== "" && !searchableText(track).includes(text)) return false;
    return true;
  });

  if (refTrack === null) return kept;
  const rank = (track: TrackRecord) => harmonicTier(refKey, measuredKey(track)) || UNRANKED_TIER;
  return kept
    .map((track) => ({ track, tier: rank(track), distance: Math.abs(track.bpm - refBpm) }))
    .sort((a, b) => a.tier - b.tier || a.distance - b.distance)
    .map((entry) => entry.track);
}

/** A double-click's deck: the first empty one, else the first not playing, else deck 0. */
export function nextIdleDeck(deckCount: number, loadedTracks: readonly (TrackRecord | null)[], liveTelemetry: TelemetrySnapshot): number {
  const decks = Array.from({ length: deckCount }, (_, deck) => deck);
  return (
    decks.find((deck) => loadedTracks[deck] == null) ??
    decks.find((deck) => (deckFlags(liveTelemetry, deck) & DeckFlags.PLAYING) === 0) ??
    0
  );
}

/** Where a deck's track stands in a list: by id, else by the same non-empty file path; -1 when absent. */
export function indexOfDeckTrack(list: readonly TrackRecord[], track: TrackRecord): number {
  const byId = list.findIndex((row) => row.id === track.id);
  if (byId >= 0 || track.file_path === "") return byId;
  return list.findIndex((row) => row.file_path === track.file_path);
}

/** Row height of the track lists for a font size: fixed, so the virtual list never measures. */
export function libraryRowHeight(fontSizePx: number): number {
  return Math.max(32, Math.round(2.2 * fontSizePx));
}
