// What the deck panel and its pads compute before they send: readouts, the pitch-range steps,
// pad labels and the slicer's jump targets. Pure functions; page script thread only.

export const DECK_LETTERS = ["A", "B", "C", "D"] as const;
export const DECK_ACCENTS = ["#00E5FF", "#FF2A85", "#F59E0B", "#10B981"] as const;

export function deckLetter(deck: number): string {
  return DECK_LETTERS[deck] ?? "?";
}
export function deckAccent(deck: number): string {
  return DECK_ACCENTS[deck] ?? "#00E5FF";
}

export const PITCH_RANGES = [0.06, 0.08, 0.16, 0.5, 1] as const;

/** The range after the current one; anything not in the list starts the cycle again at ±6 %. */
export function nextPitchRange(current: number): number {
  const index = PITCH_RANGES.findIndex((range) => Math.abs(range - current) < 1e-6);
  if (index < 0) return PITCH_RANGES[0];
  return PITCH_RANGES[(index + 1) % PITCH_RANGES.length]!;
}

export function pitchRangeLabel(range: number): string {
  return `±${Math.round(range * 100)}%`;
}

/**
 * "+1.6%" or "-2.0%": the pitch the engine plays the deck at, from its reported ratio. Sync and
 * controllers move the engine's pitch without the panel, so the ratio is what the deck really does.
 */
export function pitchPercentLabel(pitchRatio: number): string {
  const p = Number.isFinite(pitchRatio) ? (pitchRatio - 1) * 100 : 0;
  const text = p.toFixed(1);
  // -0.0 reads as +0.0: the fader sits at the centre.
  return p >= 0 || text === "-0.0" ? `+${text.replace("-", "")}%` : `${text}%`;
}

/** Where the pitch fader's thumb stands for the engine's ratio at this range, within -1 to 1. */
export function pitchSliderFromRatio(pitchRatio: number, pitchRange: number): number {
  if (!Number.isFinite(pitchRatio) || !(pitchRange > 0)) return 0;
  return Math.min(1, Math.max(-1, (pitchRatio - 1) / pitchRange));
}

/** "-mm:ss.s" of what is left of the track. */
export function remainingLabel(playheadFrame: number, sampleRate: number | undefined, durationSec: number | undefined, totalFrames: number): string {
  const rate = sampleRate && sampleRate > 0 ? sampleRate : 44100;
  const position = playheadFrame / rate;
  const duration = durationSec && durationSec > 0 ? durationSec : totalFrames > 0 ? totalFrames / rate : 0;
  const remaining = Math.max(0, duration - position);
  let minutes = Math.floor(remaining / 60);
  let seconds = Math.round((remaining - minutes * 60) * 10) / 10;
  if (seconds >= 60) {
    minutes += 1;
    seconds -= 60;
  }
  return `-${String(minutes).padStart(2, "0")}:${seconds.toFixed(1).padStart(4, "0")}`;
}

/**
 * The tempo readout: the engine's tempo, else the track's. An empty deck has none, nor a track
 * without a beat (tempo 0), whatever the engine plays its grid-less beat at.
 */
export function tempoLabel(effectiveBpm: number | undefined, track: { bpm: number } | null): string {
  if (track === null || !(track.bpm > 0)) return "--";
  return (effectiveBpm && effectiveBpm > 0 ? effectiveBpm : track.bpm).toFixed(1);
}

export const PAD_MODES = [
  { id: "hotcue", label: "HOT CUE" },
  { id: "stems", label: "STEMS" },
  { id: "autoloop", label: "LOOP" },
  { id: "looproll", label: "ROLL" },
  { id: "slicer", label: "SLICER" },
  { id: "pitchplay", label: "PITCH" },
  { id: "beatjump", label: "JUMP" },
  { id: "sampler", label: "SAMPLE" },
] as const;
export type PadModeId = (typeof PAD_MODES)[number]["id"];

export const LOOP_PAD_BEATS = [0.125, 0.25, 0.5, 1, 2, 4, 8, 16] as const;
export const PITCH_PAD_SEMITONES = [-7, -5, -3, -1, 0, 2, 4, 7] as const;
export const JUMP_PAD_BEATS = [-16, -8, -4, -1, 1, 4, 8, 16] as const;

/** The loop lengths a DJ sets (the pads' and the buttons'), from 1/32 to 64 beats. */
const LOOP_LENGTHS = Array.from({ length: 12 }, (_, i) => 2 ** (i - 5));

/**
 * The active loop's length in beats at the track's grid tempo (the engine's tempo over its pitch
 * ratio, else the track's), snapped to the length a DJ set when within 2 % of one; null without a
 * loop. Frames are the track's, as the snapshot gives them.
 */
export function loopLengthBeats(
  deck: { loopStartFrame: number; loopEndFrame: number; effectiveBpm: number; pitchRatio: number } | undefined,
  track: { sample_rate: number; bpm: number } | null,
): number | null {
  if (!deck || track === null || deck.loopStartFrame < 0 || deck.loopEndFrame <= deck.loopStartFrame) return null;
  const gridBpm = deck.effectiveBpm > 0 && deck.pitchRatio > 0 ? deck.effectiveBpm / deck.pitchRatio : track.bpm > 0 ? track.bpm : 128;
  const rate = track.sample_rate > 0 ? track.sample_rate : 44100;
  const beats = ((deck.loopEndFrame - deck.loopStartFrame) * gridBpm) / (60 * rate);
  const set = LOOP_LENGTHS.find((length) => Math.abs(beats - length) <= 0.02 * length);
  return set ?? Math.round(beats * 100) / 100;
}

/** "1/8", "1/2", "4": a beat count as the loop pads write it. */
export function beatCountLabel(beats: number): string {
  if (beats >= 1 || !Number.isInteger(1 / beats)) return String(beats);
  return `1/${Math.round(1 / beats)}`;
}

/** The loop button: the length of the loop running, else the 4 beats it sets. */
export function loopButtonLabel(loopBeats: number | null): string {
  return `${beatCountLabel(loopBeats ?? 4)}B LOOP`;
}
export function signedLabel(value: number): string {
  return value > 0 ? `+${value}` : String(value);
}

/** Stem order of mutes and gains, and the deck parameters they are sent as: vocal, instrumental, bass, kick, hi-hat. */
export const STEMS = [
  { name: "VOCAL", colour: "#EC4899", muteParam: "StemVocalMute", gainParam: "StemVocalGain" },
  { name: "INSTR", colour: "#3B82F6", muteParam: "StemInstMute", gainParam: "StemInstGain" },
  { name: "BASS", colour: "#A855F7", muteParam: "StemBassMute", gainParam: "StemBassGain" },
  { name: "KICK", colour: "#EF4444", muteParam: "StemKickMute", gainParam: "StemKickGain" },
  { name: "HI-HAT", colour: "#FACC15", muteParam: "StemHiHatMute", gainParam: "StemHiHatGain" },
] as const;

/** Mutes after one of the three stem macros. */
export function stemMacro(macro: "ACAPELLA" | "INST ONLY" | "ALL ON", current: readonly boolean[]): boolean[] {
  if (macro === "ACAPELLA") return [false, true, true, true, true];
  if (macro === "INST ONLY") return [!current[0], false, false, false, false];
  return [false, false, false, false, false];
}

/**
 * The frame slice i jumps to: the eight-beat window holding the playhead, counted from frame 0
 * (not from the beat grid), cut into beats at the track's tempo.
 */
export function sliceTargetFrame(slice: number, playheadFrame: number, sampleRate: number | undefined, bpm: number | undefined): number {
  const rate = sampleRate && sampleRate > 0 ? sampleRate : 44100;
  const tempo = bpm && bpm > 0 ? bpm : 128;
  const beat = (rate * 60) / tempo;
  const windowStart = Math.floor(playheadFrame / (8 * beat)) * 8 * beat;
  return Math.max(0, Math.round(windowStart + slice * beat));
}
