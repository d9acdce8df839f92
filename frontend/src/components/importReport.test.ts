import { describe, expect, it } from "vitest";
import { importReportOf } from "../backend/backendApi";
import { testTrack } from "../backend/trackFixture";
import { libraryImportStatus, missingSentence, nothingImportedStatus, scanStatus, unreadableSentence, withImportProblems } from "./importReport";

const refusal = (name: string) => `/music/${name}.mp3: No audio could be decoded`;
const full = (name: string) => `The disk is full: /music/${name}.mp3 could not be added`;
const report = (patch: Partial<ReturnType<typeof importReportOf>> = {}) => ({ ...importReportOf([]), ...patch });

describe("what an import could not do, on a status line", () => {
  it.each([
    [[], ""],
    [[refusal("a")], "1 file could not be read: /music/a.mp3: No audio could be decoded."],
    [[refusal("a"), refusal("b"), refusal("c")], `3 files could not be read: ${refusal("a")}; ${refusal("b")}; ${refusal("c")}.`],
    [["a", "b", "c", "d", "e"].map(refusal), `5 files could not be read: ${refusal("a")}; ${refusal("b")}; ${refusal("c")} and 2 more.`],
  ])("names the first three refusals of %j", (unreadable, sentence) => {
    expect(unreadableSentence(unreadable)).toBe(sentence);
  });

  it.each([
    [[full("a")], "The disk is full: /music/a.mp3 could not be added."],
    [[refusal("a"), full("b")], `1 file could not be read: ${refusal("a")}. The disk is full: /music/b.mp3 could not be added.`],
    [["a", "b", "c", "d"].map(full), "The disk is full: 4 files could not be added: /music/a.mp3; /music/b.mp3; /music/c.mp3 and 1 more."],
  ])("says apart the files a full disk had no room for: %j", (unreadable, sentence) => {
    expect(unreadableSentence(unreadable)).toBe(sentence);
  });

  it("only counts several where the list of them shows on request", () => {
    expect(unreadableSentence([full("a"), full("b")], true)).toBe("The disk is full: 2 files could not be added.");
    expect(unreadableSentence([refusal("a"), refusal("b")], true)).toBe("2 files could not be read.");
    expect(unreadableSentence([refusal("a")], true)).toBe(`1 file could not be read: ${refusal("a")}.`);
  });

  it("says that a path with nothing at it does not exist", () => {
    expect(missingSentence(["/music/nope.mp3"])).toBe("No file or folder exists at /music/nope.mp3.");
    expect(missingSentence([])).toBe("");
  });

  it("follows what was imported with what was not", () => {
    expect(withImportProblems("Imported 2 file(s) to Library.", report({ unreadable: [refusal("a")] }))).toBe(
      "Imported 2 file(s) to Library. 1 file could not be read: /music/a.mp3: No audio could be decoded.",
    );
    expect(withImportProblems("Imported 2 file(s) to Library.", report())).toBe("Imported 2 file(s) to Library.");
  });

  it.each([
    ["nothing at the path", report({ missing: ["/music/nope"] }), "No file or folder exists at /music/nope."],
    ["only a file that does not decode", report({ unreadable: [refusal("a")] }), "1 file could not be read: /music/a.mp3: No audio could be decoded."],
    ["a folder without audio", report(), "No audio files found at /music/nope."],
  ])("a typed path that imported nothing: %s", (_, answered, status) => {
    expect(nothingImportedStatus("/music/nope", answered)).toBe(status);
  });
});

describe("the folder scan's status", () => {
  it.each([
    [{ imported: 4, already_in_library: 0, unreadable: [] }, "Imported & analyzed 4 track(s)."],
    [{ imported: 0, already_in_library: 12, unreadable: [] }, "Imported & analyzed 0 new track(s); 12 already in the library."],
    [
      { imported: 1, already_in_library: 2, unreadable: [refusal("a")] },
      "Imported & analyzed 1 new track(s); 2 already in the library. 1 file could not be read: /music/a.mp3: No audio could be decoded.",
    ],
    [{ imported: 4, already_in_library: 0, unreadable: [refusal("a"), refusal("b")] }, "Imported & analyzed 4 track(s). 2 files could not be read."],
  ])("%j", (answer, status) => {
    expect(scanStatus(answer)).toBe(status);
  });
});

describe("a quick import's status: what was new and what the library held", () => {
  const tracks = (n: number) => Array.from({ length: n }, (_, i) => testTrack({ id: i + 1 }));
  it.each([
    [tracks(3), 0, true, "Imported 3 folder track(s) to Library."],
    [tracks(12), 12, true, "No new folder track(s): 12 already in the library."],
    [tracks(5), 2, true, "Imported 3 new folder track(s) to Library; 2 already in the library."],
    [tracks(1), 0, false, "Imported 1 file(s) to Library."],
    [tracks(2), 2, false, "No new file(s): 2 already in the library."],
  ])("%# (%i known)", (found, known, folder, status) => {
    expect(libraryImportStatus({ tracks: found, already_in_library: known }, folder)).toBe(status);
  });
});

describe("an import's answer", () => {
  it("is read as a report, and a bare list of tracks as one with nothing refused or known", () => {
    const track = testTrack();
    expect(importReportOf({ tracks: [track], unreadable: [refusal("a")], missing: ["/x"], already_in_library: 1 })).toEqual({
      tracks: [track],
      unreadable: [refusal("a")],
      missing: ["/x"],
      already_in_library: 1,
    });
    expect(importReportOf([track])).toEqual({ tracks: [track], unreadable: [], missing: [], already_in_library: 0 });
  });
});
