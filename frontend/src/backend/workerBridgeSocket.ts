// The script thread's side of the bridge worker (bridgeWorker.ts): a BridgeSocket whose socket
// lives in the worker. It tells the worker when each telemetry frame has been handled, so the
// worker hands over the next one only then. Page script thread.
import type { BridgeSocket } from "./bridgeClient";

export type ToBridgeWorker =
  | { kind: "open"; url: string }
  | { kind: "send"; data: string }
  | { kind: "close" }
  | { kind: "handled" };

export type FromBridgeWorker =
  | { kind: "open" }
  | { kind: "error" }
  | { kind: "close" }
  | { kind: "frame"; data: string | ArrayBuffer; telemetry: boolean };

/** The part of a Worker that the socket uses; tests hand in a fake. */
export interface BridgeWorkerPort {
  onmessage: ((event: MessageEvent<FromBridgeWorker>) => void) | null;
  postMessage(message: ToBridgeWorker): void;
  terminate(): void;
}

export function openWorkerBridgeSocket(url: string, worker: BridgeWorkerPort): BridgeSocket {
  const socket: BridgeSocket = {
    binaryType: "arraybuffer",
    onopen: null,
    onmessage: null,
    onclose: null,
    onerror: null,
    send: (data) => worker.postMessage({ kind: "send", data }),
    close: () => worker.postMessage({ kind: "close" }),
  };
  worker.onmessage = (event) => {
    const message = event.data;
    switch (message.kind) {
      case "open":
        socket.onopen?.(new Event("open"));
        break;
      case "error":
        socket.onerror?.(new Event("error"));
        break;
      case "close":
        socket.onclose?.(new CloseEvent("close"));
        worker.terminate();
        break;
      case "frame":
        try {
          socket.onmessage?.(new MessageEvent("message", { data: message.data }));
        } finally {
          if (message.telemetry) worker.postMessage({ kind: "handled" });
        }
        break;
    }
  };
  worker.postMessage({ kind: "open", url });
  return socket;
}
