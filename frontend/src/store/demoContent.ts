// What the preview shows without the program: three demo crates and the four tracks of the factory
// pack, and the lyrics every preview load gets. Plain data; page's script thread.
import type { CrateRecord, CueRecord, TrackRecord } from "../backend/records";
import type { LrcLine } from "../decode/lrc";

export const PREVIEW_LYRICS: readonly LrcLine[] = [
  { timeSec: 0, text: "Quorvane live system ready" },
  { timeSec: 3.75, text: "Feel the sub bass drop in the neon dark" },
  { timeSec: 7.5, text: "Switch the stems and let the vocal fly" },
];

export function demoCrates(): CrateRecord[] {
  const crate = (id: number, name: string, color_hex: string, is_smart_crate: boolean, track_count: number): CrateRecord => ({
    id,
    name,
    color_hex,
    is_smart_crate,
    smart_rules_json: "{}",
    track_count,
  });
  return [
    crate(1, "Quorvane Demo Set", "#00E5FF", false, 4),
    crate(2, "Peak Hour 126-130 BPM", "#FF2A85", true, 3),
    crate(3, "Harmonic 8A (A Minor)", "#10B981", true, 2),
  ];
}

interface DemoTrack {
  id: number;
  title: string;
  artist: string;
  genre: string;
  bpm: number;
  camelot: string;
  musicalKey: string;
  energy: number;
  lufs: number;
  autogainDb: number;
  cues: [number, number, string, string][];
  phrases: [string, number, number][];
}

const DEMO_TRACKS: DemoTrack[] = [
  {
    id: 1, title: "Cybernetic Horizon", artist: "Quorvane Collective", genre: "Progressive House", bpm: 128,
    camelot: "8A", musicalKey: "Am", energy: 8, lufs: -13.2, autogainDb: -0.8,
    cues: [[0, 0, "Intro", "#00E5FF"], [1, 82688, "Vocal In", "#22C55E"], [2, 330750, "Main Drop", "#F59E0B"], [3, 992250, "Mix Out", "#EC4899"]],
    phrases: [["Intro", 0, 16], ["Build", 16, 32], ["Drop", 32, 64]],
  },
  {
    id: 2, title: "Neon Midnight Groove", artist: "Vesk & The Machines", genre: "Tech House", bpm: 126,
    camelot: "8A", musicalKey: "Am", energy: 7, lufs: -13.8, autogainDb: -0.2,
    cues: [[0, 0, "Intro", "#00E5FF"], [1, 84000, "Groove", "#22C55E"]],
    phrases: [["Intro", 0, 16], ["Drop", 16, 48]],
  },
  {
    id: 3, title: "Subterranean Bassline", artist: "Veroze Radevu", genre: "Melodic Techno", bpm: 128,
    camelot: "9A", musicalKey: "Em", energy: 9, lufs: -12.5, autogainDb: -1.5, cues: [], phrases: [],
  },
  {
    id: 4, title: "Concrete Turntable Flip", artist: "DJ Dovar & RedUri", genre: "Hip-Hop / Open Format", bpm: 96,
    camelot: "5A", musicalKey: "Cm", energy: 8, lufs: -14, autogainDb: 0, cues: [], phrases: [],
  },
];

function demoTrackRecord(demo: DemoTrack): TrackRecord {
  const slug = demo.title.toLowerCase().replace(/[^a-z0-9]+/g, "-");
  const cues: CueRecord[] = demo.cues.map(([slot_index, start_frame, label, color_hex], i) => ({
    id: demo.id * 100 + i + 1,
    track_id: demo.id,
    slot_index,
    cue_type: "hotcue",
    start_frame,
    end_frame: 0,
    label,
    color_hex,
  }));
  return {
    id: demo.id,
    file_path: `demo://${slug}.wav`,
    file_hash_sha256: "",
    title: demo.title,
    artist: demo.artist,
    album: "Quorvane Factory Pack",
    genre: demo.genre,
    comment: "Stems Ready • LRC Lyrics",
    duration_sec: 30,
    sample_rate: 44100,
    bitrate_kbps: 1411,
    bpm: demo.bpm,
    camelot_key: demo.camelot,
    musical_key: demo.musicalKey,
    key_index: 0,
    energy_level: demo.energy,
    lufs_integrated: demo.lufs,
    autogain_db: demo.autogainDb,
    first_beat_frame: 0,
    grid_anchors_json: JSON.stringify([{ sample_frame: 0, beat_index: 0, bpm: demo.bpm }]),
    phrases_json: JSON.stringify(
      demo.phrases.map(([label, start_beat, end_beat]) => ({ label, start_beat, end_beat, color_hex: "#4338CA" })),
    ),
    waveform_cache_path: "",
    stem_cache_path: `demo${demo.id}.qvstem`,
    lyrics_lrc_path: "",
    has_video: false,
    play_count: 0,
    rating: 5,
    harmonic_match_tier: 0,
    cues,
  };
}

export function demoTracks(): TrackRecord[] {
  return DEMO_TRACKS.map(demoTrackRecord);
}
