// Records the program sends across the bridge, with the keys it writes, and the few fields the
// page adds to its own copies. Plain data; used on the page's script thread.

/** Start-up progress, answered by get_init_progress and sent as quorvane://init-progress. */
export interface InitProgress {
  percent: number;
  stage: string;
  detail: string;
  ready: boolean;
  error: string | null;
}

/** The engine's output configuration, answered by get_audio_config and set_audio_device. */
export interface AudioConfig {
  host_mode: string;
  device_id: string | null;
  device_name: string | null;
  sample_rate: number;
  buffer_frames: number;
}

export interface AudioDevice {
  id: string;
  name: string;
  host_type: string;
  max_channels: number;
  default_sample_rate: number;
  is_default: boolean;
}

export interface CueRecord {
  id: number;
  track_id: number;
  slot_index: number;
  cue_type: "hotcue" | "loop" | "memory" | "intro" | "outro";
  start_frame: number;
  end_frame: number;
  label: string;
  color_hex: string;
}

/** One library track. The last two fields exist only in the page's own copies of saved-playlist rows. */
export interface TrackRecord {
  id: number;
  file_path: string;
  file_hash_sha256: string;
  title: string;
  artist: string;
  album: string;
  genre: string;
  comment: string;
  duration_sec: number;
  sample_rate: number;
  bitrate_kbps: number;
  bpm: number;
  camelot_key: string;
  musical_key: string;
  key_index: number;
  energy_level: number;
  lufs_integrated: number;
  autogain_db: number;
  first_beat_frame: number;
  grid_anchors_json: string;
  phrases_json: string;
  waveform_cache_path: string;
  stem_cache_path: string;
  lyrics_lrc_path: string;
  has_video: boolean;
  play_count: number;
  rating: number;
  harmonic_match_tier: number;
  cues: CueRecord[];
  missing_on_disk?: boolean;
  playlist_relative_path?: string;
}

/** What a deck holds and does, answered by get_deck_states for each deck 0 to 3. */
export interface DeckState {
  track: TrackRecord | null;
  playhead_frame: number;
  playing: boolean;
}

/**
 * The program's parameters by name as get_params answers them: the global ones, each deck's and
 * each FX unit's. The page keeps only finite numbers (the program writes a value that is not
 * finite as null).
 */
export interface ProgramParams {
  global: Record<string, number>;
  decks: Record<string, number>[];
  fx: Record<string, number>[];
}

/**
 * The answer of scan_music_folder: the tracks added, the files the library held already, and
 * the refusal of each file not read ("{path}: {reason}").
 */
export interface FolderScanReport {
  imported: number;
  already_in_library: number;
  unreadable: string[];
}

/**
 * The answer of the quick imports (import_audio_files and its choosers): the tracks, new or
 * already in the library, the refusal of each file not read, and each given path with nothing at it.
 */
export interface ImportReport {
  tracks: TrackRecord[];
  unreadable: string[];
  missing: string[];
  /** How many of the tracks the library held before (0 when the program does not say). */
  already_in_library: number;
}

export interface CrateRecord {
  id: number;
  name: string;
  color_hex: string;
  is_smart_crate: boolean;
  smart_rules_json: string;
  track_count: number;
}

/** The search filter of search_tracks; its keys stay snake_case inside the camelCase arguments. */
export interface TrackSearchFilter {
  query: string;
  crate_id: number | null;
  stems_only: boolean;
  bpm_min: number | null;
  bpm_max: number | null;
  camelot_key: string | null;
  master_camelot: string | null;
  harmonic_only: boolean;
  limit: number;
}

export interface GigCrateReport {
  total_tracks: number;
  ready_tracks: number;
  missing_files: string[];
  waveforms_generated: number;
  unanalyzed_fixed: number;
}

export interface SessionCheckpoint {
  updated_at_unix: number;
  was_clean_exit: boolean;
  payload_json: string;
  /** The running program's own set (a page of this run saved it), which no page offers back; absent in the preview. */
  saved_this_run?: boolean;
}

export interface SavedPlaylistEntry {
  relative_path: string | null;
  original_path: string;
  file_name: string;
  title: string;
  artist: string;
  album: string;
  genre: string;
  duration_sec: number;
  bpm: number;
  camelot_key: string;
}

export interface SavedPlaylistPayload {
  version: number;
  name: string;
  base_folder: string;
  saved_at: string;
  entries: SavedPlaylistEntry[];
}

export interface PlaylistSummary {
  id: string;
  name: string;
  base_folder: string;
  saved_at: string;
  track_count: number;
}

export interface PlaylistEntryResolution {
  found: boolean;
  attempted_path: string;
  track: TrackRecord | null;
  entry: SavedPlaylistEntry;
}

export interface StemCapabilities {
  active_model_id: string | null;
  built_in_separator_name: string;
  built_in_quality_note: string;
  ai_model_installed: boolean;
  directml_supported: boolean;
  execution_backend: string;
  models_dir: string;
}

export interface StemModelCatalogEntry {
  id: string;
  name: string;
  version: string;
  description: string;
  license: string;
  source_repo: string;
  download_url: string;
  expected_sha256: string;
  approx_size_bytes: number;
  ort_min_version: string;
  supports_directml: boolean;
}

export interface InstalledModelRecord {
  id: string;
  version: string;
  file_path: string;
  sha256: string;
  size_bytes: number;
  installed_at_unix: number;
  license: string;
}

export interface ModelManifest {
  active_model_id: string | null;
  installed: Record<string, InstalledModelRecord>;
}

export type StemDownloadStatus =
  | { state: "Idle" }
  | { state: "Downloading"; model_id: string; bytes_downloaded: number; total_bytes: number; speed_mbps: number; attempt: number }
  | { state: "VerifyingSha256"; model_id: string }
  | { state: "Installed"; model_id: string; sha256: string; verified: boolean }
  | { state: "Failed"; model_id: string; error: string }
  | { state: "Cancelled"; model_id: string };

export interface HardwareController {
  id: string;
  name: string;
  protocol: string;
  connected: boolean;
}

export interface MidiMappingRule {
  channel: number;
  status_kind: number;
  data1: number;
  script: string;
  is_continuous: boolean;
}

/** [channel, status_kind, data1]: the last MIDI message seen. */
export type LastLearnedMidi = [number, number, number, ...number[]];

export interface GigHealthStatus {
  on_ac_power: boolean;
  battery_percent: number;
  audio_stream_healthy: boolean;
  audio_fallback_active: boolean;
  dsp_governor_active: boolean;
  booth_lock_active: boolean;
  connected_controllers: number;
  warnings: string[];
}

/** A file drag from the desktop over the window; positions are in physical pixels. */
export interface FileDropEvent {
  type: "enter" | "over" | "leave" | "drop";
  paths: string[];
  position: { x: number; y: number };
}
