// What the autoplay screen works out before it draws or acts: each deck card's state and badge,
// the queue's and the drawer's filter, the detailed row's second line, where a file drop inserts,
// the staging message, and the file drop itself. Pure apart from dropFiles, which calls the
// program and the store. Page's script thread.
import type { BackendApi } from "../backend/backendApi";
import type { TrackRecord } from "../backend/records";
import { withImportProblems } from "../components/importReport";
import { DeckFlags, type DeckSnapshot } from "../decode/telemetry";
import type { AppState } from "../store/appStoreTypes";
import { setLivePlayhead, type LiveTelemetry } from "../store/liveTelemetry";
import { failureText, sendQuietly } from "../store/storeContext";
import { liveAutoplayDeck, StagingFailure } from "./autoplaySession";
import { channelGain } from "../store/audible";
import { fileNameOfPath, type TrackColumnKey } from "../tracks/columns";
import { measuredKey } from "../tracks/measured";
import { isolated } from "../common/bidi";

export const FADE_SLIDER_MAX_SEC = 45;
export const DECK_CARD_COLOURS = ["#00E5FF", "#FF2A85"] as const;

export interface DeckCardInput {
  deck: 0 | 1;
  crossfaderPos: number;
  track: TrackRecord | null;
  snapshot: DeckSnapshot | undefined;
  /** The deck an autoplay fade brings in, null while none runs. */
  fadeTo: 0 | 1 | null;
  fadeBeforeEndSec: number;
  dragTarget: boolean;
}

export interface DeckCardState {
  playing: boolean;
  standby: boolean;
  /** Share of the mix in per cent, rounded. */
  share: number;
  badge: { label: string; colour: string };
  positionSec: number;
  durationSec: number;
  remainingSec: number;
  progressPct: number;
  /** Time left shows amber: playing and inside the fade window. */
  endingSoon: boolean;
}

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

export function deckCardState(input: DeckCardInput): DeckCardState {
  const { deck, crossfaderPos, track, snapshot } = input;
  const playing = ((snapshot?.flags ?? 0) & DeckFlags.PLAYING) !== 0;
  // A centred crossfader counts as side A live, so deck B is the one standing by.
  const standby = (crossfaderPos <= 0 && deck === 1) || (crossfaderPos > 0 && deck === 0);
  const rate = track && track.sample_rate > 0 ? track.sample_rate : 44100;
  const positionSec = (snapshot?.playheadFrame ?? 0) / rate;
  const totalFrames = snapshot?.totalFrames ?? 0;
  const durationSec = track && track.duration_sec > 0 ? track.duration_sec : totalFrames > 0 ? totalFrames / rate : 0;
  const remainingSec = Math.max(0, durationSec - positionSec);
  const progressPct = durationSec > 0 ? Math.min(100, (positionSec / durationSec) * 100) : 0;
  const share = Math.round(clamp01(deck === 0 ? (1 - crossfaderPos) / 2 : (1 + crossfaderPos) / 2) * 100);

  let badge: DeckCardState["badge"];
  if (input.dragTarget) badge = { label: "DROP SONG TO LOAD HERE", colour: "#00E5FF" };
  else if (track === null) badge = standby ? { label: "NEXT DECK (DROP HERE)", colour: "#94A3B8" } : { label: "EMPTY", colour: "#64748B" };
  // The fade's direction, not the mix share: at its first moment the incoming deck is silent and
  // already fading in.
  else if (input.fadeTo !== null && playing) badge = { label: deck === input.fadeTo ? "FADING IN" : "FADING OUT", colour: "#A855F7" };
  else if (playing) badge = { label: "ON AIR", colour: "#22C55E" };
  else badge = { label: standby ? "UP NEXT (READY)" : "CUED (PAUSED)", colour: "#06B6D4" };

  return {
    playing,
    standby,
    share,
    badge,
    positionSec,
    durationSec,
    remainingSec,
    progressPct,
    endingSoon: playing && remainingSec > 0 && remainingSec <= input.fadeBeforeEndSec,
  };
}

export interface SongOnAir {
  deck: 0 | 1;
  trackId: number;
  title: string;
}

/**
 * The song on air of the two autoplay decks: of those playing a track, the one the audience hears
 * most through its channel and the crossfader (the crossfader's side on a tie, as in a fade's
 * middle); null while neither is heard. Every tab works it out from the program's state alike.
 */
export function songOnAir(state: Pick<AppState, "loadedTracks" | "uiTelemetry" | "crossfaderPos" | "deckControls">): SongOnAir | null {
  const heard = ([0, 1] as const).flatMap((deck) => {
    const track = state.loadedTracks[deck];
    const playing = ((state.uiTelemetry.decks[deck]?.flags ?? 0) & DeckFlags.PLAYING) !== 0;
    const gain = channelGain(deck, state.deckControls[deck], state.crossfaderPos);
    return track && playing && gain > 0 ? [{ deck, gain, track }] : [];
  });
  if (heard.length === 0) return null;
  const side = liveAutoplayDeck(state.crossfaderPos);
  heard.sort((a, b) => b.gain - a.gain || (a.deck === side ? -1 : b.deck === side ? 1 : 0));
  const { deck, track } = heard[0]!;
  return { deck, trackId: track.id, title: track.title };
}

/**
 * The autoplay deck on air whose loop holds autoplay back: a loop keeps its song from ending, so
 * autoplay waits for the DJ to leave it or to ask for the fade. Null while none does.
 */
export function loopHoldingAutoplay(state: Pick<AppState, "automixActive" | "autoplayFade" | "crossfaderPos" | "uiTelemetry">): 0 | 1 | null {
  if (!state.automixActive || state.autoplayFade !== null) return null;
  const deck = liveAutoplayDeck(state.crossfaderPos);
  return ((state.uiTelemetry.decks[deck]?.flags ?? 0) & DeckFlags.LOOP_ACTIVE) !== 0 ? deck : null;
}

export const NOW_PLAYING = "Now playing ";

export function nowPlayingText(title: string, deck: number): string {
  return `${NOW_PLAYING}"${isolated(title)}" on Deck ${deck + 1}.`;
}

/**
 * The status line for what is on air: the song the audience hears, else, while autoplay runs,
 * what it waits for; "" with neither (a gap is never "Now playing").
 */
export function onAirStatusText(
  state: Pick<AppState, "loadedTracks" | "uiTelemetry" | "crossfaderPos" | "deckControls" | "automixActive" | "autoplayPendingLoad" | "automixQueue">,
): string {
  const song = songOnAir(state);
  if (song !== null) return nowPlayingText(song.title, song.deck);
  if (!state.automixActive) return "";
  const pending = state.autoplayPendingLoad;
  if (pending !== null) {
    const track = state.automixQueue.find((row) => row.id === pending.trackId);
    const title = track ? `"${isolated(track.title)}"` : "the next song";
    return `Nothing on air: autoplay is loading ${title} onto Deck ${pending.deck + 1}.`;
  }
  const next = state.loadedTracks[liveAutoplayDeck(state.crossfaderPos) === 0 ? 1 : 0];
  if (next) return `Nothing on air: autoplay waits to start "${isolated(next.title)}".`;
  return "Nothing on air: autoplay waits for a song to play.";
}

/** "-mm:ss" of whole seconds. */
export function remainingText(sec: number): string {
  const whole = Math.max(0, Math.floor(sec));
  return `-${String(Math.floor(whole / 60)).padStart(2, "0")}:${String(whole % 60).padStart(2, "0")}`;
}

export function clockText(sec: number): string {
  const whole = Math.max(0, Math.floor(sec));
  return `${String(Math.floor(whole / 60)).padStart(2, "0")}:${String(whole % 60).padStart(2, "0")}`;
}

export function crossfaderZone(pos: number): "D1" | "D2" | "MIX" {
  return pos <= -0.95 ? "D1" : pos >= 0.95 ? "D2" : "MIX";
}

/** The queue filter: title, artist, file name, album, genre, key and (for the queue) BPM. */
export function matchesFilter(track: TrackRecord, filter: string, withBpm: boolean): boolean {
  const wanted = filter.trim().toLowerCase();
  if (wanted === "") return true;
  const parts = [track.title, track.artist, fileNameOfPath(track.file_path), track.album, track.genre, track.camelot_key];
  if (withBpm) parts.push(String(track.bpm));
  return parts.join(" ").toLowerCase().includes(wanted);
}

/** The detailed density's second line: what the hidden columns would have said. */
export function secondLine(track: TrackRecord, columns: readonly TrackColumnKey[]): string {
  const parts: string[] = [];
  if (!columns.includes("artist") && track.artist) parts.push(track.artist);
  if (!columns.includes("genre")) parts.push(track.genre || "Audio Track");
  const key = measuredKey(track);
  if (!columns.includes("key") && key) parts.push(key);
  if (parts.length > 0) return parts.join(" • ");
  return track.album || track.genre || key || "Audio Track";
}

/** The first row whose vertical middle lies below the pointer; the queue's length when none. */
export function insertIndexFromMidpoints(rowMidpoints: readonly number[], y: number): number {
  const index = rowMidpoints.findIndex((middle) => middle > y);
  return index < 0 ? rowMidpoints.length : index;
}

/** The fade box's entry, or null for text that is not a number (the store clamps the rest). */
export function parseFadeSeconds(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export function stagingStatus(queue: readonly TrackRecord[], index: number, loop: boolean): string {
  const head = queue[index]!;
  const nextIndex = index + 1 < queue.length ? index + 1 : loop && queue.length >= 2 ? 0 : null;
  const next = nextIndex === null ? null : queue[nextIndex]!;
  if (next !== null && !next.missing_on_disk) {
    return `Staged "${isolated(head.title)}" on Deck 1 & "${isolated(next.title)}" on Deck 2. Click START AUTOPLAY when ready.`;
  }
  return `Staged "${isolated(head.title)}" on Deck 1. Click START AUTOPLAY when ready.`;
}

/** The status after a staging that did not load every song: each failed load, with its reason. */
export function stagingFailureText(error: unknown): string {
  if (!(error instanceof StagingFailure)) return `Staging failed: ${failureText(error)}`;
  return error.failures.map(({ deck, track, reason }) => `Cannot load "${isolated(track.title)}" on Deck ${deck + 1}: ${reason}`).join(" ");
}

/** A track's length as mm:ss to the nearest second, as the queue and the drawer show it. */
export function durationText(track: TrackRecord): string {
  return clockText(Number.isFinite(track.duration_sec) ? Math.round(track.duration_sec) : 0);
}

export type DropTarget = { kind: "deck"; deck: 0 | 1 } | { kind: "row"; index: number };

export interface DropDeps {
  api: BackendApi;
  getState: () => AppState;
  live: LiveTelemetry;
}

/** Loads a track onto a card's deck, parked at its start; answers the status line. */
export async function loadOntoCard({ api, getState, live }: DropDeps, deck: 0 | 1, track: TrackRecord): Promise<string> {
  await getState().loadTrackToDeck(deck, track);
  sendQuietly(api.deckSeek(deck, 0));
  setLivePlayhead(live, deck, 0);
  return `Loaded "${isolated(track.title)}" onto Deck ${deck + 1}.`;
}

/**
 * Imports dropped files and puts them where they fell: on a card the first is loaded and the rest
 * go in just before the NEXT row; on the table they are inserted at the drop's row. Answers the
 * final status line (the caller shows "Adding …" first).
 */
export async function dropFiles(deps: DropDeps, paths: readonly string[], target: DropTarget): Promise<string> {
  try {
    const report = await deps.api.importAudioFiles([...paths]);
    const tracks = report.tracks;
    if (tracks.length === 0) {
      return withImportProblems(report.unreadable.length === 0 ? "No supported audio files found in dropped selection." : "", report);
    }
    let status: string;
    if (target.kind === "deck") {
      const [first, ...rest] = tracks;
      status = await loadOntoCard(deps, target.deck, first!);
      if (rest.length > 0) {
        deps.getState().insertTracksInAutoplayQueue(rest, deps.getState().autoplayCursor);
        status = `${status.slice(0, -1)} and queued ${rest.length} more.`;
      }
    } else {
      const at = Math.min(Math.max(0, target.index), deps.getState().automixQueue.length);
      deps.getState().insertTracksInAutoplayQueue(tracks, at);
      status = `Inserted ${tracks.length} song(s) at position #${at + 1}.`;
    }
    sendQuietly(deps.getState().refreshLibrary());
    return withImportProblems(status, report);
  } catch (error) {
    return `Drop import error: ${failureText(error)}`;
  }
}
