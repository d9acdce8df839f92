import { describe, expect, it, vi } from "vitest";
import { FakeBridgeSocket } from "./fakeBridgeSocket";
import { startBackend } from "./startBackend";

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
