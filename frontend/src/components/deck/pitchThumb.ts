// Where the deck panel's pitch fader stands: where the engine plays the deck (sync and controllers
// move the engine's pitch without the panel), except while the performer holds the fader and for
// a moment after a change of their own, until the engine's report has caught up with it; without
// that moment the thumb would jump back to the last report before the new one arrives. Page
// script thread.
import { useCallback, useEffect, useRef, useState } from "react";
import { pitchSliderFromRatio } from "./deckMath";

/** How long a change of the performer's own is shown before the engine's report takes over. */
const OWN_CHANGE_HOLD_MS = 300;
/** Ratios this close count as the engine playing the performer's setting (float32 reports). */
const RATIO_MATCH = 1e-4;

export interface PitchThumb {
  /** The slider value the thumb shows. */
  value: number;
  /** Call on every change of the slider or range made on the panel. */
  ownChange(): void;
  /** Pointer down and up on the fader. */
  holdStart(): void;
  holdEnd(): void;
}

export function usePitchThumb(engineRatio: number, pitchSlider: number, pitchRange: number): PitchThumb {
  const [own, setOwn] = useState(false);
  const holding = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const release = useCallback(() => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      if (!holding.current) setOwn(false);
    }, OWN_CHANGE_HOLD_MS);
  }, []);
  const ownChange = useCallback(() => {
    setOwn(true);
    if (!holding.current) release();
  }, [release]);
  const holdStart = useCallback(() => {
    holding.current = true;
    clearTimeout(timer.current);
    setOwn(true);
  }, []);
  const holdEnd = useCallback(() => {
    if (!holding.current) return;
    holding.current = false;
    release();
  }, [release]);
  useEffect(() => () => clearTimeout(timer.current), []);

  // The engine plays what the performer set: its report can take over at once.
  const caughtUp = Math.abs(engineRatio - (1 + pitchSlider * pitchRange)) < RATIO_MATCH;
  const showOwn = own && (holding.current || !caughtUp);
  return { value: showOwn ? pitchSlider : pitchSliderFromRatio(engineRatio, pitchRange), ownChange, holdStart, holdEnd };
}
