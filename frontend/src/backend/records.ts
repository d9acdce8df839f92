// Records the program sends across the bridge, with the keys it writes.
// Plain data; used on the page's script thread.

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
