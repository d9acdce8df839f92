// The page's one connection to the program: invokes commands by name and matches their answers,
// hands the program's events to listeners, and sends the page's own emits for the program to relay
// to every page. A lost connection is tried again while the program is away; what the page should
// show meanwhile is its connection state, and a program that has refused every connection for a few
// seconds has stopped (or restarted elsewhere): the page then stops, since its token would only go to
// whoever listens on that port next. Every connection must first say which run of the program
// it is (the run event, which the page never sends itself): the first one that does names the
// page's run, and a connection that says anything else is not that run (whoever took the port
// while the program was stopped, or a new run of it), so the page sends it nothing and gives up.
// Lives on the page's script thread; the socket's callbacks arrive there too.
import {
  decodeBinaryFrame,
  decodeTextFrame,
  encodeCommand,
  encodeEmit,
  type BridgeFrame,
  type CommandArgs,
} from "./bridgeMessages";

/** The part of the browser's WebSocket that the client uses; tests hand in a fake. */
export interface BridgeSocket {
  binaryType: BinaryType;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  send(data: string): void;
  close(): void;
}

export type OpenBridgeSocket = (url: string) => BridgeSocket;

/** What a listener receives: the event's name and its payload as sent. */
export interface BridgeEvent<Payload = unknown> {
  event: string;
  payload: Payload;
}

export type BridgeListener = (event: BridgeEvent) => void;
export type Unsubscribe = () => void;

/**
 * The connection as the page shows it: "connecting" until the first socket opens; "lost" while the
 * program does not answer; "refused" once the page server answers but no run of the program lets
 * this page in (the link's token is not the program's); "restarted" when that happens to a page
 * that was connected before, or when what answers is not the page's own run; "stopped" once nothing
 * has answered at all for a while. The last three are final: the page makes no further attempt with
 * its token.
 */
export type ConnectionState = "connecting" | "open" | "lost" | "refused" | "restarted" | "stopped";

export interface BridgeOptions {
  /** The wait between attempts once the connection is gone. */
  retryMs?: number;
  /** How long an open socket has to say which run it is; the program says so at once. */
  hearMs?: number;
  /** Whether the program's page server answers; without it a socket that never opens counts as lost. */
  serverAnswers?: () => Promise<boolean>;
}

export const BRIDGE_RETRY_MS = 1000;
export const BRIDGE_HEAR_MS = 5000;
/**
 * A run that is still going answers a reconnection within a second or two of a drop; five seconds of
 * refusals mean its program has gone, and every further attempt would hand the token to whoever
 * takes the port.
 */
export const BRIDGE_GIVE_UP_MS = 5000;
/** The program's first message on every connection, naming its run. */
export const RUN_EVENT = "quorvane://run";

export interface BridgeClient {
  /** Resolves with the command's answer (a Uint8Array for raw-byte answers); rejects with its error text. */
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
  listen(event: string, listener: BridgeListener): Unsubscribe;
  /**
   * Sends an event for the program to relay to every page, this one included (so it is not also
   * delivered here). Resolves once handed to the bridge, which holds it until the socket opens.
   */
  emit(event: string, payload?: unknown): Promise<void>;
  connection(): ConnectionState;
  /** Whether the page's run, as its first connection named it, has a window of its own on the desktop. */
  runHasDesktopWindow(): boolean;
  /** Tells `listener` of every change of the connection state; answers the function that stops it. */
  onConnection(listener: (state: ConnectionState) => void): Unsubscribe;
}

export const BRIDGE_CLOSED = "Bridge connection closed";

interface PendingInvocation {
  resolve: (value: unknown) => void;
  reject: (message: string) => void;
}

/** The run a first frame names, with whether it has a desktop window; null when it is not the run event. */
function runOf(frame: BridgeFrame | null): { run: string; desktop: boolean } | null {
  if (frame?.kind !== "event" || frame.event !== RUN_EVENT) return null;
  const payload = frame.payload as { run?: unknown; desktop?: unknown } | null;
  const run = payload?.run;
  return typeof run === "string" && /^[0-9a-f]{32}$/.test(run) ? { run, desktop: payload?.desktop === true } : null;
}

export function connectBridge(url: string, openSocket: OpenBridgeSocket, options: BridgeOptions = {}): BridgeClient {
  const retryMs = options.retryMs ?? BRIDGE_RETRY_MS;
  const hearMs = options.hearMs ?? BRIDGE_HEAR_MS;
  const pending = new Map<number, PendingInvocation>();
  const listeners = new Map<string, Set<BridgeListener>>();
  const connectionListeners = new Set<(state: ConnectionState) => void>();
  // Frames written before a socket has said its run wait here, in order.
  let waiting: string[] = [];
  // The socket's own state: "hearing" from its opening until it names its run; "closed" between a
  // lost socket and the next attempt; "ended" once no attempt is left.
  let state: "connecting" | "hearing" | "open" | "closed" | "ended" = "connecting";
  let shown: ConnectionState = "connecting";
  // The page's run, as its first connection named it, and whether it has a desktop window.
  let run: string | null = null;
  let desktopWindow = false;
  let socket: BridgeSocket;
  let nextId = 1;
  // Since when no socket has opened: the loss, or the first failed attempt (null while one is open).
  let silentSince: number | null = null;
  // Whether the last socket was refused while the page's server answered.
  let refusedWhileUp = false;

  function show(next: ConnectionState): void {
    if (next === shown) return;
    shown = next;
    for (const listener of [...connectionListeners]) listener(next);
  }

  // Every invocation gets exactly one answer; those the program can no longer give fail here.
  function dropPending(): void {
    waiting = [];
    for (const invocation of pending.values()) invocation.reject(BRIDGE_CLOSED);
    pending.clear();
  }

  /** No run of this page is there, or nothing is: nothing more is sent with its token. */
  function end(nothingAnswers = false): void {
    state = "ended";
    dropPending();
    show(nothingAnswers ? "stopped" : run === null ? "refused" : "restarted");
  }

  function attempt(): void {
    state = "connecting";
    let opened = false;
    let hearing: ReturnType<typeof setTimeout> | undefined;
    const current = openSocket(url);
    socket = current;
    current.binaryType = "arraybuffer";

    const notHeard = () => {
      clearTimeout(hearing);
      end();
      current.close();
    };

    current.onopen = () => {
      if (socket !== current || state !== "connecting") return;
      opened = true;
      silentSince = null;
      refusedWhileUp = false;
      state = "hearing";
      hearing = setTimeout(() => {
        if (socket === current && state === "hearing") notHeard();
      }, hearMs);
    };

    current.onclose = () => {
      clearTimeout(hearing);
      if (socket !== current || state === "closed" || state === "ended") return;
      // Silence from an open socket is no run of the page's.
      if (state === "hearing") return end();
      state = "closed";
      silentSince ??= Date.now();
      dropPending();
      if (shown === "open") show("lost");
      // A socket that never opened: the program is gone, or something answers that turns this
      // page away; either way only a program that is away is worth waiting for.
      const judged = !opened && options.serverAnswers ? options.serverAnswers().catch(() => false) : Promise.resolve(false);
      void judged.then((serverUp) => {
        if (socket !== current || state !== "closed") return;
        // A socket refused while the program was away, judged after it came back, says nothing
        // of who answers now: only a second refusal while the server answers turns the page away.
        if (serverUp && refusedWhileUp) return end();
        if (serverUp) {
          refusedWhileUp = true;
          return attempt();
        }
        refusedWhileUp = false;
        if (!opened && silentSince !== null && Date.now() - silentSince >= BRIDGE_GIVE_UP_MS) return end(true);
        show("lost");
        setTimeout(() => {
          if (socket === current && state === "closed") attempt();
        }, retryMs);
      });
    };

    // A failed socket is always followed by its close, which settles what is pending.
    current.onerror = () => {};

    current.onmessage = (message: MessageEvent) => {
      if (socket !== current || state === "ended") return;
      const frame =
        typeof message.data === "string"
          ? decodeTextFrame(message.data)
          : message.data instanceof ArrayBuffer
            ? decodeBinaryFrame(message.data)
            : null;
      if (state === "hearing") {
        const named = runOf(frame);
        if (named === null || (run !== null && named.run !== run)) return notHeard();
        clearTimeout(hearing);
        run = named.run;
        desktopWindow = named.desktop;
        state = "open";
        for (const waitingFrame of waiting) current.send(waitingFrame);
        waiting = [];
        show("open");
        return;
      }
      if (frame !== null) deliver(frame);
    };
  }
  attempt();

  function deliver(frame: BridgeFrame): void {
    if (frame.kind === "event") {
      for (const listener of [...(listeners.get(frame.event) ?? [])]) {
        try {
          listener({ event: frame.event, payload: frame.payload });
        } catch (error) {
          // One faulty listener must not keep the event from the others.
          console.error(`[Quorvane Bridge] listener of ${frame.event} failed`, error);
        }
      }
      return;
    }
    const invocation = pending.get(frame.id);
    if (invocation === undefined) return;
    pending.delete(frame.id);
    if (frame.kind === "ok") invocation.resolve(frame.value);
    else if (frame.kind === "bytes") invocation.resolve(frame.bytes);
    else invocation.reject(frame.message);
  }

  function write(frame: string): void {
    if (state === "open") socket.send(frame);
    else waiting.push(frame);
  }

  return {
    invoke(cmd, args = {}) {
      return new Promise<unknown>((resolve, reject) => {
        if (state === "closed" || state === "ended") {
          reject(BRIDGE_CLOSED);
          return;
        }
        const id = nextId++;
        let frame: string;
        try {
          frame = encodeCommand(id, cmd, args);
        } catch (error) {
          reject(error instanceof Error ? error.message : String(error));
          return;
        }
        pending.set(id, { resolve, reject });
        write(frame);
      });
    },

    listen(event, listener) {
      let set = listeners.get(event);
      if (set === undefined) {
        set = new Set();
        listeners.set(event, set);
      }
      set.add(listener);
      return () => {
        listeners.get(event)?.delete(listener);
      };
    },

    emit(event, payload) {
      return new Promise<void>((resolve, reject) => {
        if (state === "closed" || state === "ended") {
          reject(BRIDGE_CLOSED);
          return;
        }
        try {
          write(encodeEmit(event, payload));
        } catch (error) {
          reject(error instanceof Error ? error.message : String(error));
          return;
        }
        resolve();
      });
    },

    connection: () => shown,
    runHasDesktopWindow: () => desktopWindow,

    onConnection(listener) {
      connectionListeners.add(listener);
      return () => {
        connectionListeners.delete(listener);
      };
    },
  };
}
