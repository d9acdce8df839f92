// How a knob or fader takes part in MIDI learn: whether the learn mode arms it, whether it is the
// chosen target, and choosing it. Read by the controls on the page's script thread.
import { appStore } from "../../store/appStore";

export interface LearnState {
  /** Learn mode is on and the control has a script: a press picks it instead of moving it. */
  armed: boolean;
  /** The control is the chosen target. */
  targeted: boolean;
}

export function useLearnState(midiScript: string | undefined): LearnState {
  const active = appStore((s) => s.midiLearnActive);
  const targetScript = appStore((s) => s.midiLearnTarget?.script ?? null);
  const armed = active && midiScript !== undefined;
  return { armed, targeted: armed && targetScript === midiScript };
}

export function chooseLearnTarget(script: string, label: string): void {
  appStore.getState().selectMidiLearnTarget({ script, label, isContinuous: true });
}

/** The ring drawn around a control and its label: pulsing pink when targeted, dashed cyan when armed. */
export function learnRingClass(state: LearnState): string {
  if (state.targeted) return "outline-2 outline-[#FF2A85] outline-offset-2 rounded qv-ring-pulse";
  if (state.armed) return "outline-1 outline-dashed outline-[#00E5FF] outline-offset-2 rounded";
  return "";
}
