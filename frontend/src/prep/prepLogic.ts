// What the prep studio computes before it sends or shows: a smart crate's rules text and its
// reading back into the form, the tag editor's BPM field, the gig check banner, the add panel's
// candidates and the status texts. Pure functions; page script thread.
import type { CrateRecord, GigCrateReport, TrackRecord } from "../backend/records";
import { keyInputToCamelot } from "../common/musicalKey";
import { filterTracksByText } from "../stems/stemMixing";
import { fileNameOfPath } from "../tracks/columns";
import { measuredBpm, measuredKey } from "../tracks/measured";
import { isolated } from "../common/bidi";

export const CRATE_COLOURS = ["#00E5FF", "#FF2A85", "#22C55E", "#F59E0B", "#A855F7", "#EF4444"] as const;
export const EMPTY_RULES = "{}";

export interface RuleTexts {
  bpmMin: string;
  bpmMax: string;
  camelot: string;
}

/** A bound typed in the form, or null when it is blank or not a finite number. */
function boundOf(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

/** The rules text of a crate: "{}" for a playlist, else the keys typed, in the order bpm_min, bpm_max, camelot. */
export function smartRulesText(isSmart: boolean, texts: RuleTexts): string {
  if (!isSmart) return EMPTY_RULES;
  const rules: { bpm_min?: number; bpm_max?: number; camelot?: string } = {};
  const min = boundOf(texts.bpmMin);
  const max = boundOf(texts.bpmMax);
  if (min !== null) rules.bpm_min = min;
  if (max !== null) rules.bpm_max = max;
  if (texts.camelot.trim() !== "") rules.camelot = keyInputToCamelot(texts.camelot) ?? texts.camelot.trim().toUpperCase();
  return JSON.stringify(rules);
}

/** A crate's stored rules as the form's texts; rules that do not read as a JSON object give blanks. */
export function ruleTextsOf(rulesJson: string): RuleTexts {
  const blank = { bpmMin: "", bpmMax: "", camelot: "" };
  let rules: unknown;
  try {
    rules = JSON.parse(rulesJson === "" ? EMPTY_RULES : rulesJson);
  } catch {
    return blank;
  }
  if (typeof rules !== "object" || rules === null || Array.isArray(rules)) return blank;
  const r = rules as Record<string, unknown>;
  const text = (value: unknown) => (typeof value === "number" || typeof value === "string" ? String(value) : "");
  return { bpmMin: text(r.bpm_min), bpmMax: text(r.bpm_max), camelot: typeof r.camelot === "string" ? r.camelot : "" };
}

const EVERY_TRACK = "every track";

/** A smart crate's rules in words: "124–130 BPM, key 8A", "from 124 BPM", "every track" without any. */
export function smartRulesSummary(rulesJson: string): string {
  const { bpmMin, bpmMax, camelot } = ruleTextsOf(rulesJson);
  const parts: string[] = [];
  if (bpmMin !== "" && bpmMax !== "") parts.push(`${bpmMin}–${bpmMax} BPM`);
  else if (bpmMin !== "") parts.push(`from ${bpmMin} BPM`);
  else if (bpmMax !== "") parts.push(`up to ${bpmMax} BPM`);
  if (camelot !== "") parts.push(`key ${camelot}`);
  return parts.length === 0 ? EVERY_TRACK : parts.join(", ");
}

/**
 * The status after a crate was created: a playlist is filled by hand, a smart crate fills itself
 * with the library's analysed tracks that match its rules.
 */
export function createdCrateStatus(name: string, smart: boolean, rulesJson: string): string {
  if (!smart) return `Created playlist "${isolated(name)}". Drag files here or add from another playlist.`;
  const rules = smartRulesSummary(rulesJson);
  if (rules === EVERY_TRACK) return `Created smart crate "${isolated(name)}": it lists every library track.`;
  return `Created smart crate "${isolated(name)}" (${rules}): it lists every analysed library track that matches.`;
}

/** A field as checked where it is typed: its value, or the error to show beside it. */
export type Checked<T> = { value: T; error?: undefined } | { value?: undefined; error: string };

/** The tempos a track can be given: the library stores tags from 20 to 300 BPM. */
export const TAG_BPM_RANGE = { min: 20, max: 300 } as const;
/** A smart crate's bounds only compare: any tempo a DJ may mean. */
export const RULE_BPM_RANGE = { min: 20, max: 999 } as const;

/** A typed tempo within the range, or null for a blank field. */
export function checkBpm(text: string, range: { min: number; max: number }): Checked<number | null> {
  if (text.trim() === "") return { value: null };
  const value = Number(text);
  if (!Number.isFinite(value) || value < range.min || value > range.max) {
    return { error: `BPM must be a number from ${range.min} to ${range.max}.` };
  }
  return { value };
}

/** A typed key as its Camelot code ("Am" gives "8A"), or "" for a blank field. */
export function checkKey(text: string): Checked<string> {
  if (text.trim() === "") return { value: "" };
  const camelot = keyInputToCamelot(text);
  return camelot === null ? { error: "Key must be a Camelot code (8A) or a key name (Am, F# minor)." } : { value: camelot };
}

export interface CrateFormErrors {
  name?: string;
  bpm?: string;
  key?: string;
}

/**
 * What is wrong with a crate form: a blank name or one another list already has (letter case
 * aside), bounds outside the range or the wrong way round, a key that is no key. Empty when it
 * can be saved.
 */
export function crateFormErrors(
  form: { name: string; smart: boolean; bpmMin: string; bpmMax: string; camelot: string },
  crates: readonly Pick<CrateRecord, "id" | "name">[],
  editedId: number | null,
): CrateFormErrors {
  const errors: CrateFormErrors = {};
  const name = form.name.trim();
  if (name === "") errors.name = "Please enter a playlist name.";
  else if (crates.some((crate) => crate.id !== editedId && crate.name.trim().toLowerCase() === name.toLowerCase())) {
    errors.name = `A list named "${isolated(name)}" already exists.`;
  }
  if (!form.smart) return errors;
  const min = checkBpm(form.bpmMin, RULE_BPM_RANGE);
  const max = checkBpm(form.bpmMax, RULE_BPM_RANGE);
  if (min.error !== undefined || max.error !== undefined) errors.bpm = min.error ?? max.error;
  else if (min.value != null && max.value != null && min.value > max.value) errors.bpm = "Min BPM must not be above Max BPM.";
  const key = checkKey(form.camelot);
  if (key.error !== undefined) errors.key = key.error;
  return errors;
}

/** The BPM as the tag editor shows it: one decimal, no trailing zeros (128.0 reads 128); blank where none was measured. */
export function bpmFieldText(bpm: number): string {
  return Number.isFinite(bpm) && bpm > 0 ? String(Math.round(bpm * 10) / 10) : "";
}

export interface TempoKeyFields {
  bpm: string;
  camelot: string;
}

/** The tag editor's tempo and key fields as they open for a track: what was measured, else blank. */
export function openedTempoKey(track: Parameters<typeof measuredBpm>[0] & Parameters<typeof measuredKey>[0]): TempoKeyFields {
  const bpm = measuredBpm(track);
  return { bpm: bpm === null ? "" : bpmFieldText(bpm), camelot: measuredKey(track) };
}

/**
 * The tempo and key a tag save writes: only what the DJ typed (`checked` holds the fields' checked
 * values). A field left as it opened writes nothing, and neither does a blank BPM field (sent as 0
 * it would become the library's lowest tempo), so the library keeps its own value, one measured
 * meanwhile too. A key cleared by hand is cleared.
 */
export function typedTempoKey(
  typed: TempoKeyFields,
  opened: TempoKeyFields,
  checked: { bpm: number | null; camelot: string },
): { bpm?: number; camelot_key?: string } {
  const patch: { bpm?: number; camelot_key?: string } = {};
  if (checked.bpm !== null && typed.bpm.trim() !== opened.bpm) patch.bpm = checked.bpm;
  if (checked.camelot !== opened.camelot.toUpperCase()) patch.camelot_key = checked.camelot;
  return patch;
}

export function gigBannerText(report: GigCrateReport): string {
  let text = `Gig Check: ${report.ready_tracks}/${report.total_tracks} tracks verified ready`;
  if (report.waveforms_generated > 0) text += ` • ${report.waveforms_generated} waveform(s) generated`;
  const missing = report.missing_files ?? [];
  text += missing.length > 0 ? ` • ${missing.length} missing file(s): ${missing.slice(0, 2).join(", ")}` : " • Zero missing files!";
  return text;
}

/** The preview's report: every shown track ready. */
export function previewGigReport(shownCount: number): GigCrateReport {
  return { total_tracks: shownCount, ready_tracks: shownCount, missing_files: [], waveforms_generated: 0, unanalyzed_fixed: 0 };
}

export const prepListFields = (track: TrackRecord): string[] => [
  track.title,
  track.artist,
  fileNameOfPath(track.file_path),
  track.album,
  track.genre,
  measuredKey(track),
];

const addPanelFields = (track: TrackRecord): string[] => [track.title, track.artist, fileNameOfPath(track.file_path), track.genre];

/** The add panel's offer: the source's tracks not already in the current list, matching the filter. */
export function addCandidates(source: readonly TrackRecord[], current: readonly TrackRecord[], filter: string): TrackRecord[] {
  const present = new Set(current.map((track) => track.id));
  return filterTracksByText(
    source.filter((track) => !present.has(track.id)),
    filter,
    addPanelFields,
  );
}

export const isPlaylist = (crate: CrateRecord | null | undefined): crate is CrateRecord => !!crate && !crate.is_smart_crate;

export function sourceLabel(crate: CrateRecord): string {
  return crate.is_smart_crate ? `${isolated(crate.name)} (Smart)` : `${isolated(crate.name)} (${crate.track_count} tracks)`;
}

/** "Added n new track(s) to "Name"." or, for a crate no longer listed, "... to playlist.". */
export function addedStatus(count: number, crateName: string | null): string {
  return `Added ${count} new track(s) to ${crateName === null ? "playlist" : `"${isolated(crateName)}"`}.`;
}

/** A track id carried by a drag, or null unless it is a decimal above 0. */
export function draggedTrackId(text: string): number | null {
  if (!/^\d+$/.test(text)) return null;
  const id = Number(text);
  return id > 0 && Number.isSafeInteger(id) ? id : null;
}
