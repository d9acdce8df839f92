// The page's one connection to the program: invokes commands by name and matches their answers,
// hands the program's events to listeners, and sends the page's own emits for the program to relay
// to every page. A lost connection is tried again until the program answers; what the page should
// show meanwhile is its connection state. Lives on the page's script thread; the socket's
// callbacks arrive there too.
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
 * program does not answer; "refused" while its page server answers but the bridge turns this page
 * away (the link's token is not the program's); "restarted" when that happens to a page that was
 * connected before: each run has its own token, so the program that answers now is a new run.
 */
export type ConnectionState = "connecting" | "open" | "lost" | "refused" | "restarted";

export interface BridgeOptions {
  /** The wait between attempts once the connection is gone. */
  retryMs?: number;
  /** Whether the program's page server answers; without it a socket that never opens counts as lost. */
  serverAnswers?: () => Promise<boolean>;
}

export const BRIDGE_RETRY_MS = 1000;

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
  /** Tells `listener` of every change of the connection state; answers the function that stops it. */
  onConnection(listener: (state: ConnectionState) => void): Unsubscribe;
}

export const BRIDGE_CLOSED = "Bridge connection closed";

interface PendingInvocation {
  resolve: (value: unknown) => void;
  reject: (message: string) => void;
}

export function connectBridge(url: string, openSocket: OpenBridgeSocket, options: BridgeOptions = {}): BridgeClient {
  const retryMs = options.retryMs ?? BRIDGE_RETRY_MS;
  const pending = new Map<number, PendingInvocation>();
  const listeners = new Map<string, Set<BridgeListener>>();
  const connectionListeners = new Set<(state: ConnectionState) => void>();
  // Frames written while a socket opens wait here, in order.
  let waiting: string[] = [];
  // The socket's own state: "closed" between a lost socket and the next attempt.
  let state: "connecting" | "open" | "closed" = "connecting";
  let shown: ConnectionState = "connecting";
  let everOpened = false;
  let socket: BridgeSocket;
  let nextId = 1;

  function show(next: ConnectionState): void {
    if (next === shown) return;
    shown = next;
    for (const listener of [...connectionListeners]) listener(next);
  }

  function attempt(): void {
    state = "connecting";
    let opened = false;
    const current = openSocket(url);
    socket = current;
    current.binaryType = "arraybuffer";

    current.onopen = () => {
      if (socket !== current || state !== "connecting") return;
      opened = true;
      everOpened = true;
      state = "open";
      for (const frame of waiting) current.send(frame);
      waiting = [];
      show("open");
    };

    current.onclose = () => {
      if (socket !== current || state === "closed") return;
      state = "closed";
      waiting = [];
      // Every invocation gets exactly one answer; those the program can no longer give fail here.
      for (const invocation of pending.values()) invocation.reject(BRIDGE_CLOSED);
      pending.clear();
      if (shown === "open") show("lost");
      // A socket that never opened: the program is gone, or it is there and refuses this link.
      const judged = !opened && options.serverAnswers ? options.serverAnswers().catch(() => false) : Promise.resolve(false);
      void judged.then((serverUp) => {
        if (socket === current && state === "closed") show(!serverUp ? "lost" : everOpened ? "restarted" : "refused");
      });
      setTimeout(() => {
        if (socket === current) attempt();
      }, retryMs);
    };

    // A failed socket is always followed by its close, which settles what is pending.
    current.onerror = () => {};

    current.onmessage = (message: MessageEvent) => {
      if (socket !== current) return;
      const frame =
        typeof message.data === "string"
          ? decodeTextFrame(message.data)
          : message.data instanceof ArrayBuffer
            ? decodeBinaryFrame(message.data)
            : null;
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
        if (state === "closed") {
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
        if (state === "closed") {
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

    onConnection(listener) {
      connectionListeners.add(listener);
      return () => {
        connectionListeners.delete(listener);
      };
    },
  };
}
