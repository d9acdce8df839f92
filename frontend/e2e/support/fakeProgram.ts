// A stand-in for the program behind the fake bridge: answers every command the screens call at
// start-up and while playing, with a small library, and builds telemetry snapshots byte by byte.
// Runs in the Playwright worker process.
import type { Page } from "@playwright/test";
import type { TrackRecord } from "../../src/backend/records";
import { testTrack } from "../../src/backend/trackFixture";
import { expect } from "@playwright/test";
import { startPageServer, type CommandMessage, type FakeBridgeOptions, type PageServer } from "./pageServer";

export const TOKEN = "0123456789abcdef0123456789abcdef";

export function trackRecord(id: number, title: string, bpm: number, extra: Partial<TrackRecord> = {}): TrackRecord {
  return testTrack({
    id,
    file_path: `/music/${title}.wav`,
    title,
    artist: "Test Artist",
    album: "",
    duration_sec: 60,
    bitrate_kbps: 1411,
    bpm,
    lufs_integrated: -14,
    grid_anchors_json: JSON.stringify([{ sample_frame: 0, beat_index: 0, bpm }]),
    ...extra,
  });
}

export const LIBRARY = [trackRecord(1, "First Light", 120), trackRecord(2, "Second Wind", 126), trackRecord(3, "Third Rail", 128)];

export interface FakeProgramOptions {
  /** Answer of get_init_progress; ready by default. */
  initProgress?: () => unknown;
  sessionCheckpoint?: unknown;
  /** Overrides for single commands. */
  answers?: Record<string, (command: CommandMessage) => { ok: unknown } | { err: string }>;
}

export function fakeProgram(options: FakeProgramOptions = {}): FakeBridgeOptions {
  // Hot cues saved through save_hot_cue, answered with their track from then on.
  const savedCues = new Map<number, unknown[]>();
  const withCues = (track: (typeof LIBRARY)[number]) => ({ ...track, cues: savedCues.get(track.id) ?? track.cues });
  return {
    token: TOKEN,
    answer: (command) => {
      const override = options.answers?.[command.cmd];
      if (override) return override(command);
      switch (command.cmd) {
        case "get_init_progress":
          return { ok: options.initProgress?.() ?? { percent: 92, stage: "Rezore Online", detail: "", ready: true, error: null } };
        case "search_tracks":
          return { ok: LIBRARY };
        case "count_library_tracks":
          return { ok: LIBRARY.length };
        case "get_deck_states":
          return { ok: [0, 1, 2, 3].map(() => ({ track: null, playhead_frame: 0, playing: false })) };
        case "list_crates":
        case "list_stem_model_catalog":
        case "list_saved_playlists":
        case "list_audio_devices":
        case "list_hardware_controllers":
        case "get_midi_mappings":
          return { ok: [] };
        case "get_stem_capabilities":
          return { ok: { active_model_id: null, built_in_separator_name: "", built_in_quality_note: "", ai_model_installed: false, directml_supported: false, execution_backend: "", models_dir: "" } };
        case "get_stem_model_manifest":
          return { ok: { active_model_id: null, installed: {} } };
        case "get_stem_download_status":
          return { ok: { state: "Idle" } };
        case "get_session_checkpoint":
          return { ok: options.sessionCheckpoint ?? null };
        case "get_gig_health_status":
          return { ok: { on_ac_power: true, battery_percent: 100, audio_stream_healthy: true, audio_fallback_active: false, dsp_governor_active: false, booth_lock_active: false, connected_controllers: 0, warnings: [] } };
        case "load_track_to_deck": {
          const track = LIBRARY.find((t) => t.id === command.args.trackId);
          return track ? { ok: track } : { err: "Query returned no rows" };
        }
        case "get_tracks_by_ids":
          return { ok: LIBRARY.filter((t) => (command.args.trackIds as number[]).includes(t.id)).map(withCues) };
        case "save_hot_cue": {
          const a = command.args as { trackId: number; slotIndex: number; startFrame: number; label: string; colorHex: string };
          const cue = { id: 1, track_id: a.trackId, slot_index: a.slotIndex, cue_type: "hotcue", start_frame: a.startFrame, end_frame: a.startFrame, label: a.label, color_hex: a.colorHex };
          savedCues.set(a.trackId, [...(savedCues.get(a.trackId) ?? []), cue]);
          return { ok: null };
        }
        case "get_last_learned_midi":
          return { ok: null };
        default:
          return { ok: null };
      }
    },
  };
}

/** Serves the page over this fake program (on `port`, 0 for any) and opens it past its start-up. */
export async function openOverFakeProgram(page: Page, options: FakeProgramOptions = {}, port = 0): Promise<PageServer> {
  const server = await startPageServer(fakeProgram(options), undefined, port);
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  return server;
}

/**
 * Marks the page as the program's desktop window (its native file and folder choosers are there),
 * before the page's script runs, as the program's window does.
 */
export async function asDesktopWindow(page: Page): Promise<void> {
  await page.addInitScript(() => {
    (window as unknown as { __QUORVANE_DESKTOP_WINDOW__: boolean }).__QUORVANE_DESKTOP_WINDOW__ = true;
  });
}

export interface DeckTelemetry {
  playheadFrame?: number;
  totalFrames?: number;
  loopStartFrame?: number;
  loopEndFrame?: number;
  vuPeakLeft?: number;
  vuPeakRight?: number;
  flags?: number;
}

/** A 392-byte snapshot as the engine writes it, little-endian, as the event's array of numbers. */
export function telemetryPayload(decks: DeckTelemetry[], master: { peakL?: number; peakR?: number } = {}): number[] {
  const bytes = Buffer.alloc(392);
  bytes.writeFloatLE(128, 8);
  bytes.writeFloatLE(master.peakL ?? 0, 16);
  bytes.writeFloatLE(master.peakR ?? 0, 20);
  bytes.writeUInt32LE(48000, 36);
  for (let d = 0; d < 4; d++) {
    const at = 40 + 88 * d;
    const deck = decks[d] ?? {};
    bytes.writeDoubleLE(deck.playheadFrame ?? 0, at);
    bytes.writeBigUInt64LE(BigInt(deck.totalFrames ?? 0), at + 16);
    bytes.writeBigInt64LE(BigInt(deck.loopStartFrame ?? -1), at + 24);
    bytes.writeBigInt64LE(BigInt(deck.loopEndFrame ?? -1), at + 32);
    bytes.writeFloatLE(128, at + 40);
    bytes.writeFloatLE(1, at + 44);
    bytes.writeFloatLE(deck.vuPeakLeft ?? 0, at + 60);
    bytes.writeFloatLE(deck.vuPeakRight ?? 0, at + 64);
    bytes.writeUInt32LE(deck.flags ?? 0, at + 76);
    bytes.writeUInt32LE(31, at + 80);
  }
  return [...bytes];
}
