// How an import reads on a status line: what it added, the files the program could not read
// (each in the program's own words, its path first) and the typed paths with nothing at them.
// Every import place (library, prep studio, autoplay; typed path, chooser, drop, folder scan)
// says it the same way. Pure; page script thread.
import type { FolderScanReport, ImportReport } from "../backend/records";

/** How many refusals a status line names when no list of them shows beside it. */
export const LISTED_REFUSALS = 3;

/**
 * "1 file could not be read: {refusal}." or "{n} files could not be read: …" naming the first
 * three; "" when none. Files refused because the disk is full are said apart: they were read,
 * there was no room to add them. Where a list of them shows on request (the library's Details),
 * several are only counted.
 */
export function unreadableSentence(unreadable: readonly string[], listedElsewhere = false): string {
  const full = unreadable.filter(isDiskFull);
  const unread = unreadable.filter((refusal) => !isDiskFull(refusal));
  return [readSentence(unread, listedElsewhere), diskFullSentence(full, listedElsewhere)].filter((s) => s !== "").join(" ");
}

/** The program's words for a file that was readable but found no room: "The disk is full: {path} could not be added". */
const DISK_FULL = "The disk is full: ";
const NOT_ADDED = " could not be added";

function isDiskFull(refusal: string): boolean {
  return refusal.startsWith(DISK_FULL) && refusal.endsWith(NOT_ADDED);
}

function readSentence(unread: readonly string[], listedElsewhere: boolean): string {
  const n = unread.length;
  if (n === 0) return "";
  if (n > 1 && listedElsewhere) return `${n} files could not be read.`;
  const listed = unread.slice(0, LISTED_REFUSALS).join("; ");
  const rest = n > LISTED_REFUSALS ? ` and ${n - LISTED_REFUSALS} more` : "";
  return `${n} ${n === 1 ? "file" : "files"} could not be read: ${listed}${rest}.`;
}

/** "The disk is full: {path} could not be added." or "The disk is full: {n} files could not be added: …" (paths only). */
function diskFullSentence(full: readonly string[], listedElsewhere: boolean): string {
  const n = full.length;
  if (n === 0) return "";
  if (n === 1) return `${full[0]}.`;
  if (listedElsewhere) return `${DISK_FULL}${n} files could not be added.`;
  const paths = full.slice(0, LISTED_REFUSALS).map((refusal) => refusal.slice(DISK_FULL.length, -NOT_ADDED.length));
  const rest = n > LISTED_REFUSALS ? ` and ${n - LISTED_REFUSALS} more` : "";
  return `${DISK_FULL}${n} files could not be added: ${paths.join("; ")}${rest}.`;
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
 * What a quick import (chosen or typed files, a folder) brought into the library: "Imported {n}
 * file(s) to Library." (folder: "folder track(s)"), and when it found tracks the library held
 * already, how many of them were new and how many were there before, so a rescan of a known
 * folder never reads as an import.
 */
export function libraryImportStatus(report: Pick<ImportReport, "tracks" | "already_in_library">, folder: boolean): string {
  const what = folder ? "folder track(s)" : "file(s)";
  const known = Math.min(report.already_in_library, report.tracks.length);
  const added = report.tracks.length - known;
  if (known === 0) return `Imported ${added} ${what} to Library.`;
  if (added === 0) return `No new ${what}: ${known} already in the library.`;
  return `Imported ${added} new ${what} to Library; ${known} already in the library.`;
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
