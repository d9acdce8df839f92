// The header's health chip: the gig-health warnings plus the engine's own DSP-governor and
// fallback flags when the health report does not already name them. Pure; page script thread.
import { GlobalFlags } from "../decode/telemetry";

export function healthWarnings(warnings: readonly string[], globalFlags: number): string[] {
  const all = [...warnings];
  if ((globalFlags & GlobalFlags.DSP_GOVERNOR_THROTTLING) !== 0 && !all.some((w) => w.includes("DSP"))) {
    all.push("DSP Load Governor active — background tasks throttled");
  }
  // The program's own report says which fallback it is (no sound server, or the default output);
  // the flag alone only says that the chosen output is not playing.
  const reportsOutput = all.some((w) => w.includes("Fallback") || w.includes("No Sound Output"));
  if ((globalFlags & GlobalFlags.AUDIO_FALLBACK_ACTIVE) !== 0 && !reportsOutput) {
    all.push("Audio Fallback Active — not playing on the chosen output");
  }
  return all;
}
