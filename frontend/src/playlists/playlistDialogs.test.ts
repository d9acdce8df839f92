import { describe, expect, it } from "vitest";
import type { SavedPlaylistPayload } from "../backend/records";
import { testTrack } from "../backend/trackFixture";
import { buildPlaylistFile } from "../tracks/playlistHelpers";
import { initialBaseFolder, loadedStatus, lookupExample, playlistReplacedBy, relativePreview } from "./playlistDialogs";

const queue = [
  testTrack({ id: 1, file_path: "/srv/Music/Rock/a.mp3" }),
  testTrack({ id: 2, file_path: "/SRV/music/House/b.mp3" }),
  testTrack({ id: 3, file_path: "/elsewhere/c.mp3", playlist_relative_path: "Old/c.mp3" }),
  testTrack({ id: 4, file_path: "/elsewhere/d.mp3" }),
];

describe("the save dialog", () => {
  it("previews exactly the relative paths that the saved entries will carry", () => {
    const preview = relativePreview(queue, "/srv/Music/");
    expect(preview).toEqual({ matched: 3, total: 4, examples: ["Rock/a.mp3", "House/b.mp3", "Old/c.mp3"] });
    const saved = buildPlaylistFile("Set", "/srv/Music/", queue).entries.filter((entry) => entry.relative_path);
    expect(saved.length).toBe(preview.matched);
  });

  it("starts from the default base folder, else the queue's common folder", () => {
    expect(initialBaseFolder("  /data/tunes ", queue)).toBe("/data/tunes");
    expect(initialBaseFolder("", queue.slice(0, 2))).toBe("/srv/Music");
  });

  it("asks before replacing a saved playlist of the same name (an empty name saves as the default)", () => {
    const saved = [{ id: "Friday", name: "Friday", base_folder: "", saved_at: "", track_count: 2 }, { id: "Autoplay_Playlist", name: "Autoplay Playlist", base_folder: "", saved_at: "", track_count: 1 }];
    expect(playlistReplacedBy(" Friday ", saved)?.id).toBe("Friday");
    expect(playlistReplacedBy("", saved)?.id).toBe("Autoplay_Playlist");
    expect(playlistReplacedBy("Saturday", saved)).toBeUndefined();
  });
});

describe("the load dialog", () => {
  const payload: SavedPlaylistPayload = buildPlaylistFile("Set", "/srv/Music", queue.slice(3).concat(queue.slice(0, 1)));

  it("shows where the first relative entry is looked for", () => {
    expect(lookupExample("/mnt/usb/Music//", payload)).toBe("/mnt/usb/Music/Rock/a.mp3");
    expect(lookupExample("  ", payload)).toBeNull();
  });

  it("counts found and missing songs", () => {
    const rows = Array.from({ length: 10 }, (_, i) => testTrack({ id: i, missing_on_disk: i >= 7 }));
    expect(loadedStatus("Gig", rows)).toBe('Loaded "Gig": 7 found, 3 missing (highlighted in red).');
    expect(loadedStatus("Gig", rows.slice(0, 7))).toBe('Loaded "Gig": all 7 songs located.');
  });
});
