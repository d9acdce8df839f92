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
});
