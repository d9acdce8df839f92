import { describe, expect, it } from "vitest";
import { programNoticeOf, ProgramNoticeEvents } from "../backend/programNotices";
import { clockText, programNoticeText, recordingRefusalText, recordingStatusText } from "./programNoticeText";

describe("the program's notices in a toast", () => {
  it.each([
    [0, "0:00"],
    [59.9, "0:59"],
    [61, "1:01"],
    [3599, "59:59"],
    [3723.5, "1:02:03"],
    [-4, "0:00"],
    [Number.NaN, "0:00"],
  ])("a recording of %d s reads %s", (seconds, text) => {
    expect(clockText(seconds)).toBe(text);
  });

  it.each([
    [
      ProgramNoticeEvents.RECORDING_STOPPED,
      { path: "/data/recordings/Quorvane_Mix_1765670400.wav", reason: "the disk stayed full for 30 s", kept_seconds: 4521.3 },
      "Recording stopped: the disk stayed full for 30 s. Kept 1:15:21 in Quorvane_Mix_1765670400.wav.",
    ],
    [
      ProgramNoticeEvents.RECORDING_DISK_FULL,
      { path: "/data/recordings/Quorvane_Mix_1765670400.wav", held_seconds: 2.4, seconds_left: 27, written: false },
      "Disk full: holding the recording in memory, 27 s left",
    ],
    [
      ProgramNoticeEvents.RECORDING_DISK_FULL,
      { path: "/data/recordings/Quorvane_Mix_1765670400.wav", held_seconds: 0, seconds_left: 30, written: true },
      "Disk has room again: the held audio was written to Quorvane_Mix_1765670400.wav.",
    ],
    [
      ProgramNoticeEvents.STEM_CACHE_SKIPPED,
      { track_id: 7, reason: "the disk is nearly full (only 820 MB would stay free; the stem cache leaves at least 1.1 GB)" },
      "Stem cache skipped: the disk is nearly full (only 820 MB would stay free; the stem cache leaves at least 1.1 GB). Stems play from memory.",
    ],
    [
      ProgramNoticeEvents.ANALYSIS_FAILED,
      { track_id: 7, path: "/music/a.mp3", reason: "The disk is full: the analysis of /music/a.mp3 could not be saved" },
      "Analysis failed: The disk is full: the analysis of /music/a.mp3 could not be saved",
    ],
    [
      ProgramNoticeEvents.ANALYSIS_FAILED,
      { track_id: 7, path: "/music/a.mp3", reason: "The disk is full: the analysis of /music/a.mp3 could not be saved", retried_when_room: true },
      "Analysis failed: The disk is full: the analysis of /music/a.mp3 could not be saved. It runs again once the disk has room.",
    ],
    [
      ProgramNoticeEvents.ANALYSES_FAILED,
      { count: 294, for_room: 294, reason: "The disk is full: the analysis of /music/z.mp3 could not be saved" },
      "Analysis failed for 294 tracks: the disk is full. They run again once the disk has room.",
    ],
    [
      ProgramNoticeEvents.ANALYSES_FAILED,
      { count: 5, for_room: 2, reason: "/music/b.mp3 could not be read: Invalid data found when processing input" },
      "Analysis failed for 5 tracks (2 for lack of room: they run again once the disk has room). The last: /music/b.mp3 could not be read: Invalid data found when processing input",
    ],
    [
      ProgramNoticeEvents.ANALYSES_FAILED,
      { count: 3, for_room: 0, reason: "/music/b.mp3 could not be read: Invalid data found when processing input" },
      "Analysis failed for 3 tracks. The last: /music/b.mp3 could not be read: Invalid data found when processing input",
    ],
  ])("%s reads as one toast", (event, payload, text) => {
    const notice = programNoticeOf(event, payload);
    expect(notice).not.toBeNull();
    expect(programNoticeText(notice!)).toBe(text);
  });

  it.each([
    [ProgramNoticeEvents.RECORDING_STOPPED, { path: "/r.wav", reason: "full" }],
    [ProgramNoticeEvents.RECORDING_STOPPED, { path: "/r.wav", reason: "full", kept_seconds: null }],
    [ProgramNoticeEvents.RECORDING_DISK_FULL, { path: "/r.wav", seconds_left: 27 }],
    [ProgramNoticeEvents.RECORDING_DISK_FULL, { path: "/r.wav", seconds_left: "27", written: false }],
    [ProgramNoticeEvents.STEM_CACHE_SKIPPED, { track_id: "7", reason: "full" }],
    [ProgramNoticeEvents.ANALYSIS_FAILED, { track_id: 7, reason: "full" }],
    [ProgramNoticeEvents.ANALYSES_FAILED, { count: 3, reason: "full" }],
    [ProgramNoticeEvents.ANALYSIS_FAILED, null],
    ["quorvane://other", { track_id: 7, reason: "full" }],
  ])("a payload of %s that does not fit is dropped: %j", (event, payload) => {
    expect(programNoticeOf(event, payload)).toBeNull();
  });

  it.each([
    [true, "The disk is full (No space left on device)", "Recording could not start: The disk is full (No space left on device)"],
    [false, "The mix recording /r.wav could not be completed: Input/output error", "The mix recording /r.wav could not be completed: Input/output error"],
    [false, "Audio engine command ring buffer full", "Recording could not stop: Audio engine command ring buffer full"],
  ])("a refused %s says why", (starting, message, text) => {
    expect(recordingRefusalText(starting, message)).toBe(text);
  });
});

describe("a recording's start and stop in a toast", () => {
  it.each([
    ["Recording started: /home/dj/.local/share/quorvane/recordings/Quorvane_Mix_1765670400.wav", "Recording started: …/recordings/Quorvane_Mix_1765670400.wav"],
    ["Saved mix recording: /home/dj/My Music/recordings/Quorvane_Mix_1.wav", "Saved mix recording: …/recordings/Quorvane_Mix_1.wav"],
    ["Recording could not start: The disk is full (No space left on device)", "Recording could not start: The disk is full (No space left on device)"],
  ])("%s reads %s", (status, text) => {
    expect(recordingStatusText(status)).toBe(text);
  });
});
