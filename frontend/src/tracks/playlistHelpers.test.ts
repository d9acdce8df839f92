import { afterEach, describe, expect, it, vi } from "vitest";
import type { PlaylistEntryResolution, SavedPlaylistEntry, TrackRecord } from "../backend/records";
import { testTrack } from "../backend/trackFixture";
import {
  buildPlaylistFile,
  commonParentFolder,
  missingTrackPlaceholder,
  playlistEntryOfTrack,
  relativePathUnderBase,
  stripTrailingSeparators,
} from "./playlistHelpers";

afterEach(() => vi.useRealTimers());

const track = (patch: Partial<TrackRecord>) =>
  testTrack({ title: "Song", album: "Album", duration_sec: 200, bpm: 124, camelot_key: "8A", ...patch });

describe("relativePathUnderBase", () => {
  it.each([
    ["D:\\MUSIC\\Rock\\song.mp3", "D:\\Music\\", "Rock/song.mp3"],
    ["/home/dj/Music/Rock/a.flac", "/home/dj/Music/", "Rock/a.flac"],
    ["/home/dj/Music/Rock/a.flac", "  /home/dj/Music  ", "Rock/a.flac"],
    ["/home/dj/Music2/a.flac", "/home/dj/Music", null],
    ["/home/dj/Other/a.flac", "/home/dj/Music", null],
    ["/home/dj/Music/", "/home/dj/Music", null],
    ["/home/dj/Music/../secret/a.flac", "/home/dj/Music", null],
    ["/home/dj/Music/Rock/./a.flac", "/home/dj/Music", null],
    ["/home/dj/Music/a.flac", "", null],
    ["/home/dj/Music/a.flac", "/", null],
    ["", "/home/dj/Music", null],
  ])("%j under %j is %j", (file, base, relative) => {
    expect(relativePathUnderBase(file, base)).toBe(relative);
  });
});

describe("commonParentFolder", () => {
  it.each([
    [["D:\\Music\\A\\x.mp3", "d:\\music\\B\\y.mp3"], "D:\\Music"],
    [["D:\\Music\\x.mp3", "E:\\Music\\y.mp3"], ""],
    [["E:\\z.mp3"], "E:\\"],
    [["/home/dj/Music/A/x.flac", "/home/dj/music/B/y.flac"], "/home/dj/Music"],
    [["/home/dj/a.flac", "", "no-separator", "/home/dj/b.flac"], "/home/dj"],
    [["/a/x.flac", "/b/y.flac"], ""],
    [["no-separator", ""], ""],
    [[], ""],
  ])("of %j is %j", (paths, parent) => {
    expect(commonParentFolder(paths)).toBe(parent);
  });
});

describe("playlist files", () => {
  it("strips every trailing separator", () => {
    expect(stripTrailingSeparators("/home/dj/Music/\\/")).toBe("/home/dj/Music");
  });

  it("makes entries relative to the base folder, else keeps the track's earlier relative path", () => {
    const inside = track({ file_path: "/home/dj/Music/Rock/a.flac" });
    const outside = track({ file_path: "/mnt/usb/b.flac", playlist_relative_path: "Old/b.flac" });
    const neither = track({ file_path: "/mnt/usb/c.flac", title: "C" });
    expect(playlistEntryOfTrack(inside, "/home/dj/Music")).toEqual({
      relative_path: "Rock/a.flac", original_path: "/home/dj/Music/Rock/a.flac", file_name: "a.flac", title: "Song",
      artist: "Artist", album: "Album", genre: "House", duration_sec: 200, bpm: 124, camelot_key: "8A",
    });
    expect(playlistEntryOfTrack(outside, "/home/dj/Music").relative_path).toBe("Old/b.flac");
    expect(playlistEntryOfTrack(neither, "/home/dj/Music").relative_path).toBeNull();
    expect(playlistEntryOfTrack(track({ file_path: "" , title: "Untitled" }), "").file_name).toBe("Untitled");
  });

  it.each([["", "Autoplay Playlist"], ["   ", "Autoplay Playlist"], ["  Friday  ", "Friday"]])(
    "names a playlist %j as %j, with version 1, the stripped base and the time of saving",
    (name, saved) => {
      vi.useFakeTimers();
      vi.setSystemTime(new Date("2026-12-13T22:05:01.250Z"));
      const file = buildPlaylistFile(name, " /home/dj/Music/ ", [track({ file_path: "/home/dj/Music/a.flac" })]);
      expect(file).toMatchObject({ version: 1, name: saved, base_folder: "/home/dj/Music", saved_at: "2026-12-13T22:05:01.250Z" });
      expect(file.entries.map((e) => e.relative_path)).toEqual(["a.flac"]);
    },
  );
});

describe("missingTrackPlaceholder", () => {
  const entry = (patch: Partial<SavedPlaylistEntry>): SavedPlaylistEntry => ({
    relative_path: null, original_path: "/old/a.flac", file_name: "a.flac", title: "", artist: "", album: "", genre: "",
    duration_sec: 0, bpm: 0, camelot_key: "", ...patch,
  });
  const missing = (e: SavedPlaylistEntry, attempted = ""): PlaylistEntryResolution => ({ found: false, attempted_path: attempted, track: null, entry: e });

  it("numbers placeholders down from -10001 for the page's whole life", () => {
    expect(missingTrackPlaceholder(missing(entry({}))).id).toBe(-10001);
    expect(missingTrackPlaceholder(missing(entry({}))).id).toBe(-10002);
    expect(missingTrackPlaceholder(missing(entry({}))).id).toBe(-10003);
  });

  it("fills a placeholder from the entry, with fallbacks for what it lacks", () => {
    const full = missingTrackPlaceholder(
      missing(entry({ title: "T", artist: "A", album: "Al", genre: "G", duration_sec: 90, bpm: 126, camelot_key: "9A", relative_path: "Rock/a.flac" }), "/home/dj/Music/Rock/a.flac"),
    );
    expect(full).toMatchObject({
      file_path: "/home/dj/Music/Rock/a.flac", title: "T", artist: "A", album: "Al", genre: "G", duration_sec: 90, bpm: 126,
      camelot_key: "9A", comment: "File not found on disk", sample_rate: 44100, lufs_integrated: -14, missing_on_disk: true,
      playlist_relative_path: "Rock/a.flac", cues: [], waveform_cache_path: "",
    });
    expect(full.id).toBeLessThan(-10000);
    const bare = missingTrackPlaceholder(missing(entry({})));
    expect(bare).toMatchObject({ file_path: "/old/a.flac", title: "a.flac", artist: "Unknown Artist", camelot_key: "—" });
    expect(bare).not.toHaveProperty("playlist_relative_path");
    expect(missingTrackPlaceholder(missing(entry({ original_path: "", file_name: "" }))).title).toBe("Missing Track");
  });

  it("turns a found entry into its track, marked present, keeping the entry's relative path", () => {
    const found = track({ id: 9, file_path: "/home/dj/Music/Rock/a.flac", playlist_relative_path: "Stale/a.flac" });
    const resolved = missingTrackPlaceholder({ found: true, attempted_path: found.file_path, track: found, entry: entry({ relative_path: "Rock/a.flac" }) });
    expect(resolved).toMatchObject({ id: 9, missing_on_disk: false, playlist_relative_path: "Rock/a.flac" });
    const noRelative = missingTrackPlaceholder({ found: true, attempted_path: found.file_path, track: found, entry: entry({}) });
    expect(noRelative).not.toHaveProperty("playlist_relative_path");
  });
});
