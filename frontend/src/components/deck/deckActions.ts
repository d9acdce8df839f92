// What the deck panel's buttons and pads do beyond a store setter: transport presses, hot cues
// (including stamping a new one and showing it at once) and the pad modes. Page script thread;
// sends are not awaited and their failures are not shown.
import { sendQuietly } from "../../store/storeContext";
import { backendApi } from "../../backend/pageBackend";
import type { CueRecord, TrackRecord } from "../../backend/records";
import { DeckFlags } from "../../decode/telemetry";
import { appStore } from "../../store/appStore";
import { liveDeck, liveTelemetry, setLivePlaying } from "../../store/liveTelemetry";
import { deckAccent, sliceTargetFrame, stemMacro, STEMS } from "./deckMath";

/** Whether the deck plays, by the store's copy of the snapshot (what the buttons show). */
export function storePlaying(deck: number): boolean {
  return ((appStore.getState().uiTelemetry.decks[deck]?.flags ?? 0) & DeckFlags.PLAYING) !== 0;
}

export function togglePlay(deck: number): void {
  const playing = storePlaying(deck);
  sendQuietly(backendApi.setDeckParam(deck, "Play", playing ? 0 : 1));
  // The canvases follow at once instead of waiting for the next snapshot.
  setLivePlaying(liveTelemetry, deck, !playing);
}

/** CUE pressed: a stopped deck stamps its cue point, a playing one previews from it while held. */
export function cuePress(deck: number): void {
  sendQuietly(backendApi.deckCueAction(deck, !storePlaying(deck), true));
}
export function cueRelease(deck: number): void {
  sendQuietly(backendApi.deckCueAction(deck, false, false));
}

export function cueInSlot(track: TrackRecord | null, slot: number): CueRecord | undefined {
  return track?.cues?.find((cue) => cue.slot_index === slot);
}

export function jumpToCue(deck: number, cue: CueRecord): void {
  sendQuietly(backendApi.triggerHotCue(deck, cue.start_frame, appStore.getState().deckControls[deck]?.quantize ?? true, true));
}

/**
 * Stamps a hot cue at the playhead into an empty slot. The deck's own track record is read again
 * afterwards, so the new cue shows on the pads and the waveform at once rather than at the next load.
 */
export async function stampHotCue(deck: number, track: TrackRecord, slot: number): Promise<void> {
  const startFrame = Math.round(liveDeck(liveTelemetry, deck).playheadFrame);
  const cue: CueRecord = {
    id: 0,
    track_id: track.id,
    slot_index: slot,
    cue_type: "hotcue",
    start_frame: startFrame,
    end_frame: startFrame,
    label: `Cue ${slot + 1}`,
    color_hex: deckAccent(deck),
  };
  try {
    await backendApi.saveHotCue(track.id, slot, startFrame, cue.label, cue.color_hex);
  } catch {
    return;
  }
  const store = appStore.getState();
  sendQuietly(store.refreshLibrary());
  let fresh: TrackRecord | undefined;
  try {
    fresh = (await backendApi.getTracksByIds([track.id])).find((t) => t.id === track.id);
  } catch {
    fresh = undefined;
  }
  appStore.setState((state) => {
    const current = state.loadedTracks[deck];
    // Another track may have been loaded meanwhile: leave that one alone.
    if (!current || current.id !== track.id) return {};
    const updated = fresh ?? { ...current, cues: [...(current.cues ?? []).filter((c) => c.slot_index !== slot), cue] };
    const loadedTracks = state.loadedTracks.slice();
    loadedTracks[deck] = updated;
    return { loadedTracks };
  });
}

export function toggleStemMute(deck: number, stem: number): void {
  const store = appStore.getState();
  const mutes = (store.deckControls[deck]?.stemMutes ?? [false, false, false, false, false]).slice();
  mutes[stem] = !mutes[stem];
  store.setDeckControl(deck, "stemMutes", mutes);
  sendQuietly(backendApi.setDeckParam(deck, STEMS[stem]!.muteParam, mutes[stem] ? 1 : 0));
}

export function applyStemMacro(deck: number, macro: "ACAPELLA" | "INST ONLY" | "ALL ON"): void {
  const store = appStore.getState();
  const mutes = stemMacro(macro, store.deckControls[deck]?.stemMutes ?? []);
  store.setDeckControl(deck, "stemMutes", mutes);
  STEMS.forEach((stem, i) => sendQuietly(backendApi.setDeckParam(deck, stem.muteParam, mutes[i] ? 1 : 0)));
}

export function pitchPlay(deck: number, semitones: number, track: TrackRecord | null): void {
  appStore.getState().setDeckControl(deck, "keyShift", semitones);
  sendQuietly(backendApi.triggerHotCue(deck, track?.cues?.[0]?.start_frame ?? 0, false, true));
}

export function slice(deck: number, index: number, track: TrackRecord | null): void {
  const target = sliceTargetFrame(index, liveDeck(liveTelemetry, deck).playheadFrame, track?.sample_rate, track?.bpm);
  sendQuietly(backendApi.triggerHotCue(deck, target, false, true));
}
