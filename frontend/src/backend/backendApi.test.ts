import { afterEach, describe, expect, it, vi } from "vitest";
import { PLAYLIST_NOT_FOUND, StorageKeys } from "./backendApi";
import { binaryAnswer, FakeBridgeSocket } from "./fakeBridgeSocket";
import type { SavedPlaylistEntry, SavedPlaylistPayload } from "./records";
import { startBackend } from "./startBackend";

afterEach(() => localStorage.clear());

function start(hash: string) {
  const opened: FakeBridgeSocket[] = [];
  const backend = startBackend({ hash, host: "127.0.0.1:4860" }, (url) => {
    const socket = new FakeBridgeSocket(url);
    opened.push(socket);
    return socket;
  });
  return { backend, opened };
}

describe("a page opened by the program (token in the fragment)", () => {
  it("connects to the bridge with its token at once and asks the program for start-up progress", async () => {
    const { backend, opened } = start("#t=0123456789abcdef0123456789abcdef");
    expect(backend.isNativeShell).toBe(true);
    expect(opened.map((socket) => socket.url)).toEqual([
      "ws://127.0.0.1:4860/bridge?t=0123456789abcdef0123456789abcdef",
    ]);
    const socket = opened[0]!;
    socket.open();
    const progress = backend.getInitProgress();
    expect(socket.sentMessages()).toEqual([{ id: 1, cmd: "get_init_progress", args: {} }]);
    const record = { percent: 5, stage: "Starting Quorvane Rezore", detail: "Preparing workspace...", ready: false, error: null };
    socket.receiveJson({ id: 1, ok: record });
    await expect(progress).resolves.toEqual(record);
  });

  it("hands init-progress events to subscribers as their payload until they unsubscribe", async () => {
    const { backend, opened } = start("#t=abc");
    const socket = opened[0]!;
    socket.open();
    const handler = vi.fn();
    const unsubscribe = await backend.subscribeInitProgress(handler);
    socket.receiveJson({ event: "quorvane://init-progress", payload: { percent: 8 } });
    unsubscribe();
    socket.receiveJson({ event: "quorvane://init-progress", payload: { percent: 12 } });
    expect(handler.mock.calls).toEqual([[{ percent: 8 }]]);
  });

  it("sends the parameter and audio commands with their camelCase arguments and passes the answers on", async () => {
    const { backend, opened } = start("#t=abc");
    const socket = opened[0]!;
    socket.open();
    const param = backend.setDeckParam(2, "ChannelFader", 0.5);
    const master = backend.setMasterDeck(9);
    const config = backend.getAudioConfig();
    expect(socket.sentMessages()).toEqual([
      { id: 1, cmd: "set_deck_param", args: { deck: 2, param: "ChannelFader", value: 0.5 } },
      { id: 2, cmd: "set_master_deck", args: { deck: 9 } },
      { id: 3, cmd: "get_audio_config", args: {} },
    ]);
    const record = { host_mode: "pulse_shared", device_id: null, device_name: "Sink", sample_rate: 44100, buffer_frames: 256 };
    socket.receiveJson({ id: 1, ok: null });
    socket.receiveJson({ id: 2, err: "Audio engine command ring buffer full" });
    socket.receiveJson({ id: 3, ok: record });
    await expect(param).resolves.toBeNull();
    await expect(master).rejects.toBe("Audio engine command ring buffer full");
    await expect(config).resolves.toEqual(record);
  });
});

describe("a page without a token (preview)", () => {
  it("opens no socket and reports ready at once", async () => {
    const { backend, opened } = start("");
    expect(backend.isNativeShell).toBe(false);
    expect(opened).toEqual([]);
    await expect(backend.getInitProgress()).resolves.toEqual({
      percent: 100,
      stage: "Ready",
      detail: "UI Preview Ready",
      ready: true,
      error: null,
    });
    const unsubscribe = await backend.subscribeInitProgress(() => {});
    expect(unsubscribe()).toBeUndefined();
  });

  it("answers the parameter writes at once and a fixed audio configuration", async () => {
    const { backend } = start("");
    await expect(backend.setDeckParam(0, "Play", 1)).resolves.toBeNull();
    await expect(backend.setMasterDeck(1)).resolves.toBeNull();
    await expect(backend.getAudioConfig()).resolves.toEqual({
      host_mode: "pulse_shared",
      device_id: null,
      device_name: "Preview Audio",
      sample_rate: 48000,
      buffer_frames: 256,
    });
  });
});

describe("events inside the program", () => {
  it("decodes each telemetry event's 392 numbers into a snapshot", () => {
    const { backend, opened } = start("#t=abc");
    const socket = opened[0]!;
    socket.open();
    const handler = vi.fn();
    void backend.subscribeTelemetry(handler);
    const payload = new Array<number>(392).fill(0);
    // Deck 1's flags (u32 at 40 + 88 + 76) with PLAYING and MASTER.
    payload[40 + 88 + 76] = 9;
    payload[36] = 0x44;
    payload[37] = 0xac;
    socket.receiveJson({ event: "quorvane://telemetry", payload });
    expect(handler).toHaveBeenCalledTimes(1);
    const snapshot = handler.mock.calls[0]![0];
    expect(snapshot.sampleRate).toBe(44100);
    expect(snapshot.decks[1].flags).toBe(9);
  });

  it("hands the signal events, stage states and file drops to their handlers", async () => {
    const { backend, opened } = start("#t=abc");
    const socket = opened[0]!;
    socket.open();
    const seen: unknown[] = [];
    const unsubscribes = await Promise.all([
      backend.subscribeLibraryUpdated(() => seen.push("library")),
      backend.subscribeStageClosed(() => seen.push("stage closed")),
      backend.subscribeStageSyncRequest(() => seen.push("sync")),
      backend.subscribeStageState((state) => seen.push(state)),
      backend.subscribeFileDrop((drop) => seen.push(drop)),
    ]);
    const drop = { type: "drop", paths: ["/home/dj/a.flac"], position: { x: 10, y: 20 } };
    socket.receiveJson({ event: "quorvane://library-updated", payload: null });
    socket.receiveJson({ event: "quorvane://stage-closed", payload: null });
    socket.receiveJson({ event: "quorvane://stage-request-sync", payload: {} });
    socket.receiveJson({ event: "quorvane://stage-state", payload: { visual: "tunnel" } });
    socket.receiveJson({ event: "quorvane://file-drop", payload: drop });
    for (const unsubscribe of unsubscribes) unsubscribe();
    socket.receiveJson({ event: "quorvane://library-updated", payload: null });
    expect(seen).toEqual(["library", "stage closed", "sync", { visual: "tunnel" }, drop]);
  });

  it("stores the stage state, then emits it; asks for a sync with an empty object and ignores a failed emit", async () => {
    const { backend, opened } = start("#t=abc");
    const socket = opened[0]!;
    socket.open();
    await backend.emitStageState({ preset: 2 });
    await backend.requestStageSync();
    expect(localStorage.getItem(StorageKeys.STAGE_STATE)).toBe('{"preset":2}');
    expect(socket.sentMessages()).toEqual([
      { event: "quorvane://stage-state", payload: { preset: 2 } },
      { event: "quorvane://stage-request-sync", payload: {} },
    ]);
    socket.closeFromProgram();
    await expect(backend.requestStageSync()).resolves.toBeUndefined();
  });

  it("parses the waveform's raw-byte answer", async () => {
    const { backend, opened } = start("#t=abc");
    const socket = opened[0]!;
    socket.open();
    const waveform = backend.getWaveformQvwf("/w/a.qvwf");
    const file = new Array<number>(64 + 12).fill(7);
    file.splice(8, 4, 0x44, 0xac, 0, 0);
    file.splice(12, 4, 1, 0, 0, 0);
    file.splice(32, 4, 1, 0, 0, 0);
    socket.receiveBinary(binaryAnswer(1, file));
    await expect(waveform).resolves.toMatchObject({ sampleRate: 44100, detailBinCount: 1, overviewBinCount: 1 });
  });
});

describe("the preview without the program", () => {
  const entry = (name: string, relative_path: string | null): SavedPlaylistEntry => ({
    relative_path,
    original_path: `/old/${name}`,
    file_name: name,
    title: name,
    artist: "",
    album: "",
    genre: "",
    duration_sec: 0,
    bpm: 0,
    camelot_key: "",
  });
  const playlist = (name: string, entries: SavedPlaylistEntry[]): SavedPlaylistPayload => ({
    version: 1,
    name,
    base_folder: "/home/dj/Music",
    saved_at: "2026-12-13T00:00:00.000Z",
    entries,
  });

  it("keeps saved playlists in local storage, one per name, the latest first", async () => {
    const { backend } = start("");
    await backend.saveInternalPlaylist(playlist("Warm-up", [entry("a.flac", null)]));
    await backend.saveInternalPlaylist(playlist("Peak", []));
    const summary = await backend.saveInternalPlaylist(playlist("Warm-up", [entry("a.flac", null), entry("b.flac", null)]));
    expect(summary).toEqual({ id: "Warm-up", name: "Warm-up", base_folder: "/home/dj/Music", saved_at: "2026-12-13T00:00:00.000Z", track_count: 2 });
    expect((await backend.listSavedPlaylists()).map((s) => [s.name, s.track_count])).toEqual([["Warm-up", 2], ["Peak", 0]]);
    await expect(backend.loadInternalPlaylist("Peak")).resolves.toEqual(playlist("Peak", []));
    await expect(backend.loadInternalPlaylist("nope")).rejects.toBe(PLAYLIST_NOT_FOUND);
    await backend.deleteInternalPlaylist("Warm-up");
    expect((await backend.listSavedPlaylists()).map((s) => s.name)).toEqual(["Peak"]);
  });

  it("reads stored playlists only as a list of whole playlists", async () => {
    const { backend } = start("");
    const whole = { version: 1, name: "Ok", base_folder: "", saved_at: "2026-01-01T00:00:00.000Z", entries: [] };
    localStorage.setItem(StorageKeys.PREVIEW_PLAYLISTS, JSON.stringify([whole]));
    expect((await backend.listSavedPlaylists()).map((s) => [s.name, s.track_count])).toEqual([["Ok", 0]]);
    for (const stored of ['[null, {"name":"Ok","entries":[]}]', JSON.stringify([{ ...whole, entries: [{ title: "x" }] }]), "{}"]) {
      localStorage.setItem(StorageKeys.PREVIEW_PLAYLISTS, stored);
      await expect(backend.listSavedPlaylists()).resolves.toEqual([]);
    }
  });

  it("keeps the session checkpoint in local storage until it is dismissed", async () => {
    const { backend } = start("");
    await expect(backend.getSessionCheckpoint()).resolves.toBeNull();
    await backend.saveSessionCheckpoint('{"layout":"4-deck"}', true);
    const row = await backend.getSessionCheckpoint();
    expect(row).toMatchObject({ was_clean_exit: true, payload_json: '{"layout":"4-deck"}' });
    expect(Number.isInteger(row!.updated_at_unix)).toBe(true);
    await backend.dismissSessionCheckpoint();
    await expect(backend.getSessionCheckpoint()).resolves.toBeNull();
    localStorage.setItem(StorageKeys.SESSION_CHECKPOINT, "{broken");
    await expect(backend.getSessionCheckpoint()).resolves.toBeNull();
  });

  it("resolves no playlist entry, naming the path it would have tried", async () => {
    const { backend } = start("");
    const entries = [entry("a.flac", "Rock/a.flac"), entry("b.flac", null)];
    await expect(backend.resolvePlaylistEntries(entries, "/home/dj/Music//")).resolves.toEqual([
      { found: false, attempted_path: "/home/dj/Music/Rock/a.flac", track: null, entry: entries[0] },
      { found: false, attempted_path: "/old/b.flac", track: null, entry: entries[1] },
    ]);
  });

  it("answers lists empty, crates made up locally and healthy gig status", async () => {
    const { backend } = start("");
    for (const list of [backend.searchTracks({}), backend.listCrates(), backend.getTracksByIds([1]), backend.listAudioDevices(), backend.getMidiMappings()]) {
      await expect(list).resolves.toEqual([]);
    }
    await expect(backend.importAudioFiles(["/a.mp3"])).resolves.toEqual({ tracks: [], unreadable: [], missing: [], already_in_library: 0 });
    await expect(backend.createUserCrate("Mine", "#123456", true, "{}")).resolves.toMatchObject({ name: "Mine", color_hex: "#123456", is_smart_crate: true, track_count: 0 });
    await expect(backend.addTracksToCrate(1, [4, 5, 6])).resolves.toBe(3);
    await expect(backend.setBoothLock(true)).resolves.toBe(true);
    await expect(backend.setAudioDevice("Pulse#x")).resolves.toMatchObject({ device_id: "Pulse#x", device_name: "Pulse#x" });
    await expect(backend.getGigHealthStatus()).resolves.toMatchObject({ on_ac_power: true, battery_percent: 100, warnings: [] });
    await expect(backend.toggleRecording()).rejects.toBeTypeOf("string");
  });

  it("follows the stage state that another page writes to local storage", async () => {
    const { backend } = start("");
    const handler = vi.fn();
    const unsubscribe = await backend.subscribeStageState(handler);
    const write = (newValue: string | null, oldValue: string | null = null) =>
      window.dispatchEvent(new StorageEvent("storage", { key: StorageKeys.STAGE_STATE, newValue, oldValue }));
    write('{"preset":1}');
    write("not json");
    write("");
    write('{"preset":1}', '{"preset":1}');
    window.dispatchEvent(new StorageEvent("storage", { key: "quorvane.other", newValue: "{}" }));
    unsubscribe();
    write('{"preset":3}');
    expect(handler.mock.calls).toEqual([[{ preset: 1 }]]);
  });
});
