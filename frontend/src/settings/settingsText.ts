// The settings dialog's and the console's texts that depend on data: mapping rule lines, the
// device switch status, the console's preview line, and the example scripts. Pure; page script
// thread.
import type { AudioConfig, MidiMappingRule } from "../backend/records";

export const MAX_LISTED_RULES = 10;

/** The first ten rules, each as the controller section lists it. */
export function mappingRuleLines(rules: readonly MidiMappingRule[]): string[] {
  return rules.slice(0, MAX_LISTED_RULES).map((rule) => `CH${rule.channel + 1} CC/Note ${rule.data1} → ${rule.script}`);
}

export function switchedStatus(config: Pick<AudioConfig, "device_name">, clickedId: string): string {
  return `Output switched to: ${config.device_name ?? clickedId}`;
}

export function switchFailedStatus(error: string): string {
  return `Failed to open device (may be in use by another app): ${error}`;
}

export function previewRunText(script: string): string {
  return `Preview Parsed: "${script}" (Executes natively inside Quorvane RT Audio Rezore)`;
}

export const INITIAL_SCRIPT = "deck 1 play_pause & deck 1 stem_pad 'vocal'";

/** Each uses only action words the engine's QuorScript knows, so every one runs as shown. */
export const QUORSCRIPT_EXAMPLES = [
  "deck 1 play_pause",
  "deck 2 sync & deck 1 pitch_reset",
  "deck 1 loop 4 & effect_active 1 toggle",
  "sandbox",
  "sampler 4",
  "var '$shift' ? deck 1 slip : deck 1 key_lock",
] as const;
