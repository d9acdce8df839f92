import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_CLOSED, BRIDGE_GIVE_UP_MS, BRIDGE_HEAR_MS, BRIDGE_RETRY_MS, connectBridge, RUN_EVENT, type BridgeClient, type ConnectionState } from "./bridgeClient";
import { binaryAnswer, FAKE_RUN, FakeBridgeSocket } from "./fakeBridgeSocket";

let socket: FakeBridgeSocket;
let sockets: FakeBridgeSocket[];
let bridge: BridgeClient;
let serverUp: boolean;

beforeEach(() => {
  vi.useFakeTimers();
  sockets = [];
  serverUp = false;
  bridge = connectBridge(
    "ws://127.0.0.1:4860/bridge?t=abc",
    (url) => {
      socket = new FakeBridgeSocket(url);
      sockets.push(socket);
      return socket;
    },
    { serverAnswers: () => Promise.resolve(serverUp) },
  );
});
afterEach(() => {
  vi.useRealTimers();
});

describe("invoking commands", () => {
  it("opens the socket it was given the address of, asking for binary answers as array buffers", () => {
    expect(socket.url).toBe("ws://127.0.0.1:4860/bridge?t=abc");
    expect(socket.binaryType).toBe("arraybuffer");
  });

  it("holds commands made before the socket opens and sends them in order once it does", () => {
    void bridge.invoke("get_init_progress");
    void bridge.invoke("deck_seek", { deck: 0, targetFrame: 10 });
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.sentMessages()).toEqual([
      { id: 1, cmd: "get_init_progress", args: {} },
      { id: 2, cmd: "deck_seek", args: { deck: 0, targetFrame: 10 } },
    ]);
  });

  it("matches answers to their invocations by id, in whatever order they arrive", async () => {
    socket.open();
    const first = bridge.invoke("list_crates");
    const second = bridge.invoke("get_init_progress");
    const third = bridge.invoke("deck_seek", { deck: 9 });
    const bytes = bridge.invoke("get_telemetry_bytes");
    socket.receiveJson({ id: 3, err: "Invalid deck index" });
    socket.receiveJson({ id: 2, ok: { percent: 5, stage: "Starting Quorvane Rezore" } });
    socket.receiveBinary(binaryAnswer(4, [1, 2, 255]));
    socket.receiveJson({ id: 1, ok: null });
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toEqual({ percent: 5, stage: "Starting Quorvane Rezore" });
    await expect(third).rejects.toBe("Invalid deck index");
    const answer = await bytes;
    expect(answer).toBeInstanceOf(Uint8Array);
    expect([...(answer as Uint8Array)]).toEqual([1, 2, 255]);
  });

  it("settles an invocation once: a second answer with the same id changes nothing", async () => {
    socket.open();
    const answer = bridge.invoke("get_init_progress");
    socket.receiveJson({ id: 1, ok: 1 });
    socket.receiveJson({ id: 1, err: "late" });
    await expect(answer).resolves.toBe(1);
  });

  it("ignores frames that answer nothing pending or that it cannot read", async () => {
    socket.open();
    const answer = bridge.invoke("get_init_progress");
    socket.receiveJson({ id: 99, ok: true });
    socket.receiveText("{broken");
    socket.receiveBinary(new ArrayBuffer(3));
    socket.receiveJson({ id: 1, ok: "right one" });
    await expect(answer).resolves.toBe("right one");
  });

  it("refuses arguments that cannot travel as JSON without sending anything", async () => {
    socket.open();
    await expect(bridge.invoke("deck_seek", { targetFrame: 1n })).rejects.toMatch(/BigInt/);
    expect(socket.sent).toEqual([]);
  });
});

describe("losing the connection", () => {
  it.each([
    { when: "the program closes an open bridge", opened: true, end: (s: FakeBridgeSocket) => s.closeFromProgram() },
    { when: "the bridge never opens", opened: false, end: (s: FakeBridgeSocket) => s.failToConnect() },
  ])("rejects every pending invocation when $when", async ({ opened, end }) => {
    if (opened) socket.open();
    const pending = [bridge.invoke("get_init_progress"), bridge.invoke("list_crates")];
    end(socket);
    for (const answer of pending) await expect(answer).rejects.toBe(BRIDGE_CLOSED);
  });

  it("rejects invocations and emits made after the close at once", async () => {
    socket.open();
    socket.closeFromProgram();
    await expect(bridge.invoke("get_init_progress")).rejects.toBe(BRIDGE_CLOSED);
    await expect(bridge.emit("quorvane://stage-request-sync", {})).rejects.toBe(BRIDGE_CLOSED);
    expect(socket.sent).toEqual([]);
  });
});

describe("the run", () => {
  it.each([
    { payload: { run: FAKE_RUN, desktop: true }, desktop: true },
    { payload: { run: FAKE_RUN, desktop: false }, desktop: false },
    // An older program's run event says nothing of a window: none is claimed.
    { payload: { run: FAKE_RUN }, desktop: false },
    { payload: { run: FAKE_RUN, desktop: "yes" }, desktop: false },
  ])("has a desktop window only when its run event says so: $payload", ({ payload, desktop }) => {
    socket.openSilently();
    socket.receiveJson({ event: RUN_EVENT, payload });
    expect(bridge.connection()).toBe("open");
    expect(bridge.runHasDesktopWindow()).toBe(desktop);
  });
});

describe("reconnecting", () => {
  function watchStates(): ConnectionState[] {
    const seen: ConnectionState[] = [];
    bridge.onConnection((state) => seen.push(state));
    return seen;
  }

  it("opens a new socket after a lost one and carries the listeners and new commands over", async () => {
    const seen = watchStates();
    const listener = vi.fn();
    bridge.listen("quorvane://library-updated", listener);
    socket.open();
    socket.closeFromProgram();
    await vi.advanceTimersByTimeAsync(BRIDGE_RETRY_MS - 1);
    expect(sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets).toHaveLength(2);
    const answer = bridge.invoke("get_deck_states");
    socket.open();
    expect(socket.sentMessages()).toEqual([{ id: 1, cmd: "get_deck_states", args: {} }]);
    socket.receiveJson({ id: 1, ok: [] });
    await expect(answer).resolves.toEqual([]);
    socket.receiveJson({ event: "quorvane://library-updated", payload: null });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(seen).toEqual(["open", "lost", "open"]);
    expect(bridge.connection()).toBe("open");
  });

  // Each run has its own token: a page that was connected and is now turned away by a program that
  // answers is facing a new run of it, which its link will never open; a page that never got in
  // holds a link that was never valid. Either stops: its token is worth nothing to any run there.
  it.each([
    { page: "never connected", connectedBefore: false, turnedAway: "refused", seen: ["lost", "refused"] },
    { page: "connected before", connectedBefore: true, turnedAway: "restarted", seen: ["open", "lost", "restarted"] },
  ])("tells a program that is gone from one that turns a page $page away, and then stops", async ({ connectedBefore, turnedAway, seen: expected }) => {
    const seen = watchStates();
    if (connectedBefore) {
      socket.open();
      socket.closeFromProgram();
    } else {
      socket.failToConnect();
    }
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.connection()).toBe("lost");
    serverUp = true;
    await vi.advanceTimersByTimeAsync(BRIDGE_RETRY_MS);
    // One refusal while the server answers may be a socket tried just before it came back.
    socket.failToConnect();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.connection()).toBe("lost");
    socket.failToConnect();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.connection()).toBe(turnedAway);
    await vi.advanceTimersByTimeAsync(10 * BRIDGE_RETRY_MS);
    expect(seen).toEqual(expected);
    expect(sockets).toHaveLength(3);
    await expect(bridge.invoke("get_init_progress")).rejects.toBe(BRIDGE_CLOSED);
  });

  // The server is asked whether it answers only after the socket failed: a program that comes
  // back in between is tried again at once rather than taken for one that turns the page away.
  it("connects to a program that came back while its refusal was being judged", async () => {
    const seen = watchStates();
    socket.open();
    socket.closeFromProgram();
    await vi.advanceTimersByTimeAsync(BRIDGE_RETRY_MS);
    serverUp = true;
    socket.failToConnect();
    await vi.advanceTimersByTimeAsync(0);
    socket.open();
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual(["open", "lost", "open"]);
  });

  // Whatever took the port while the program was stopped may accept any upgrade: the page learns
  // it is not its run from the first frame (or its absence), and hands it nothing.
  it.each([
    { what: "names another run", play: (s: FakeBridgeSocket) => s.open("fedcba9876543210fedcba9876543210") },
    { what: "answers before naming a run", play: (s: FakeBridgeSocket) => (s.openSilently(), s.receiveJson({ id: 1, ok: null })) },
    { what: "names a run in a malformed payload", play: (s: FakeBridgeSocket) => (s.openSilently(), s.receiveJson({ event: RUN_EVENT, payload: FAKE_RUN })) },
    { what: "stays silent", play: (s: FakeBridgeSocket) => s.openSilently() },
    { what: "closes before naming a run", play: (s: FakeBridgeSocket) => (s.openSilently(), s.closeFromProgram()) },
  ])("says the program was restarted when a reconnected socket $what, sends it nothing and stops", async ({ play }) => {
    const seen = watchStates();
    socket.open();
    socket.closeFromProgram();
    const held = expect(bridge.invoke("list_crates")).rejects.toBe(BRIDGE_CLOSED);
    await vi.advanceTimersByTimeAsync(BRIDGE_RETRY_MS);
    play(socket);
    await vi.advanceTimersByTimeAsync(BRIDGE_HEAR_MS);
    await held;
    expect(socket.sent).toEqual([]);
    expect(seen).toEqual(["open", "lost", "restarted"]);
    await vi.advanceTimersByTimeAsync(10 * BRIDGE_RETRY_MS);
    expect(sockets).toHaveLength(2);
  });

  // A drop of the same run comes back within a retry or two; a program that refuses every attempt for
  // the give-up time has gone, and each further attempt would carry the token to whoever listens next.
  it.each([
    { page: "connected before", connectedBefore: true, seen: ["open", "lost", "stopped"] },
    { page: "never connected", connectedBefore: false, seen: ["lost", "stopped"] },
  ])("says the program stopped once nothing has answered a page $page for the give-up time, and sends nothing more", async ({ connectedBefore, seen: expected }) => {
    const seen = watchStates();
    if (connectedBefore) socket.open();
    const lostAt = Date.now();
    if (connectedBefore) socket.closeFromProgram();
    else socket.failToConnect();
    // Every attempt is refused as it is made.
    let refused = sockets.length;
    while (bridge.connection() !== "stopped" && Date.now() - lostAt < 3 * BRIDGE_GIVE_UP_MS) {
      await vi.advanceTimersByTimeAsync(100);
      if (sockets.length > refused) {
        refused = sockets.length;
        socket.failToConnect();
      }
    }
    expect(seen).toEqual(expected);
    const stoppedAfter = Date.now() - lostAt;
    expect(stoppedAfter).toBeGreaterThanOrEqual(BRIDGE_GIVE_UP_MS);
    expect(stoppedAfter).toBeLessThanOrEqual(BRIDGE_GIVE_UP_MS + 2 * BRIDGE_RETRY_MS);
    const attempts = sockets.length;
    await vi.advanceTimersByTimeAsync(10 * BRIDGE_RETRY_MS);
    expect(sockets).toHaveLength(attempts);
    await expect(bridge.invoke("get_init_progress")).rejects.toBe(BRIDGE_CLOSED);
  });

  it("keeps reconnecting while a run that is still going answers between refusals", async () => {
    socket.open();
    for (let round = 0; round < 4; round += 1) {
      socket.closeFromProgram();
      for (let refused = 0; refused < 3; refused += 1) {
        await vi.advanceTimersByTimeAsync(BRIDGE_RETRY_MS);
        socket.failToConnect();
      }
      await vi.advanceTimersByTimeAsync(BRIDGE_RETRY_MS);
      socket.open();
      expect(bridge.connection()).toBe("open");
    }
  });

  it("holds a link not valid when the first socket that opens names no run", async () => {
    socket.openSilently();
    socket.receiveJson({ event: "quorvane://library-updated", payload: null });
    expect(bridge.connection()).toBe("refused");
    expect(sockets).toHaveLength(1);
  });

  it("does not answer commands of the old socket from the new one", async () => {
    socket.open();
    const first = socket;
    socket.closeFromProgram();
    await vi.advanceTimersByTimeAsync(BRIDGE_RETRY_MS);
    socket.open();
    const answer = bridge.invoke("list_crates");
    first.receiveJson({ id: 1, ok: "stale" });
    socket.receiveJson({ id: 1, ok: "fresh" });
    await expect(answer).resolves.toBe("fresh");
  });
});

describe("events", () => {
  it("hands an event to every listener of its name and to no other", () => {
    socket.open();
    const progress = vi.fn();
    const alsoProgress = vi.fn();
    const telemetry = vi.fn();
    bridge.listen("quorvane://init-progress", progress);
    bridge.listen("quorvane://init-progress", alsoProgress);
    bridge.listen("quorvane://telemetry", telemetry);
    socket.receiveJson({ event: "quorvane://init-progress", payload: { percent: 8 } });
    const event = { event: "quorvane://init-progress", payload: { percent: 8 } };
    expect(progress).toHaveBeenCalledWith(event);
    expect(alsoProgress).toHaveBeenCalledWith(event);
    expect(telemetry).not.toHaveBeenCalled();
  });

  it("stops handing events to a listener once it unsubscribes", () => {
    socket.open();
    const listener = vi.fn();
    const unsubscribe = bridge.listen("quorvane://library-updated", listener);
    socket.receiveJson({ event: "quorvane://library-updated", payload: null });
    unsubscribe();
    unsubscribe();
    socket.receiveJson({ event: "quorvane://library-updated", payload: null });
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("still reaches the other listeners when one of them throws", () => {
    socket.open();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    bridge.listen("quorvane://stage-closed", () => {
      throw new Error("listener fault");
    });
    bridge.listen("quorvane://stage-closed", after);
    socket.receiveJson({ event: "quorvane://stage-closed", payload: null });
    expect(after).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it("sends the page's emits to the program for relay instead of delivering them locally", async () => {
    const listener = vi.fn();
    bridge.listen("quorvane://stage-state", listener);
    const sent = bridge.emit("quorvane://stage-state", { visual: "tunnel" });
    socket.open();
    await expect(sent).resolves.toBeUndefined();
    expect(socket.sentMessages()).toEqual([{ event: "quorvane://stage-state", payload: { visual: "tunnel" } }]);
    expect(listener).not.toHaveBeenCalled();
  });
});
