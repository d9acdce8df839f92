// Complete records for unit tests (a TrackRecord, a checkpoint's payload text), with the fields a
// test cares about given as a patch.
import type { TrackRecord } from "./records";

export function testTrack(patch: Partial<TrackRecord> = {}): TrackRecord {
  const id = patch.id ?? 1;
  return {
    id,
    file_path: `/home/dj/Music/track-${id}.flac`,
    file_hash_sha256: "0".repeat(64),
    title: `Track ${id}`,
    artist: "Artist",
    album: "Album",
    genre: "House",
    comment: "",
    duration_sec: 200,
    sample_rate: 44100,
    bitrate_kbps: 320,
    bpm: 124,
    camelot_key: "8A",
    musical_key: "Am",
    key_index: 0,
    energy_level: 5,
    lufs_integrated: -9,
    autogain_db: 0,
    first_beat_frame: 0,
    // An analysed track: its tempo and key were measured.
    grid_anchors_json: JSON.stringify([{ sample_frame: 0, beat_index: 0, bpm: patch.bpm ?? 124 }]),
    phrases_json: "[]",
    waveform_cache_path: "",
    stem_cache_path: "",
    lyrics_lrc_path: "",
    has_video: false,
    play_count: 0,
    rating: 0,
    harmonic_match_tier: 0,
    cues: [],
    ...patch,
  };
}

/** A checkpoint's payload text as the page writes it: every field, the patch's over the defaults. */
export function savedSet(patch: Record<string, unknown>): string {
  return JSON.stringify({
    layout: "2-deck",
    crossfaderPos: 0,
    autoplayCursor: 0,
    activePlaylistName: null,
    automixQueueTrackIds: [],
    decks: [null, null, null, null],
    ...patch,
  });
}
