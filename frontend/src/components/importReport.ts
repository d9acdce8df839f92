// How an import reads on a status line: what it added, the files the program could not read
// (each in the program's own words, its path first) and the typed paths with nothing at them.
// Every import place (library, prep studio, autoplay; typed path, chooser, drop, folder scan)
// says it the same way. Pure; page script thread.
import type { FolderScanReport, ImportReport } from "../backend/records";

/** How many refusals a status line names when no list of them shows beside it. */
export const LISTED_REFUSALS = 3;

/**
 * "1 file could not be read: {refusal}." or "{n} files could not be read: …" naming the first
 * three; "" when none. Where a list of them shows on request (the library's Details), several
 * are only counted.
 */
export function unreadableSentence(unreadable: readonly string[], listedElsewhere = false): string {
  const n = unreadable.length;
  if (n === 0) return "";
  if (n > 1 && listedElsewhere) return `${n} files could not be read.`;
  const listed = unreadable.slice(0, LISTED_REFUSALS).join("; ");
  const rest = n > LISTED_REFUSALS ? ` and ${n - LISTED_REFUSALS} more` : "";
  return `${n} ${n === 1 ? "file" : "files"} could not be read: ${listed}${rest}.`;
}

/** "No file or folder exists at {path}." for each path with nothing at it; "" when none. */
export function missingSentence(missing: readonly string[]): string {
  return missing.map((path) => `No file or folder exists at ${path}.`).join(" ");
}

/** The status of what was imported, followed by what could not be. */
export function withImportProblems(status: string, report: Pick<ImportReport, "unreadable" | "missing">, listedElsewhere = false): string {
  return [status, unreadableSentence(report.unreadable, listedElsewhere), missingSentence(report.missing)].filter((part) => part !== "").join(" ");
}

/** A typed path that imported no track: it is not there, its files could not be read, or it holds no audio. */
export function nothingImportedStatus(path: string, report: ImportReport): string {
  if (report.missing.length > 0 || report.unreadable.length > 0) return withImportProblems("", report);
  return `No audio files found at ${path}.`;
}

/**
 * "Imported & analyzed {n} track(s)." or, when the folder held tracks the library knew,
 * "Imported & analyzed {n} new track(s); {m} already in the library.", then the files not read
 * (several only counted: the library lists them under Details).
 */
export function scanStatus(report: FolderScanReport): string {
  const known = report.already_in_library ?? 0;
  const imported =
    known === 0 ? `Imported & analyzed ${report.imported} track(s).` : `Imported & analyzed ${report.imported} new track(s); ${known} already in the library.`;
  return withImportProblems(imported, { unreadable: report.unreadable, missing: [] }, true);
}
