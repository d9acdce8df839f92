// The bridge's socket on a thread of its own (a dedicated worker), so the page's script thread is
// not woken by every telemetry frame: answers and events pass through in order as they came, and
// telemetry through the gate (telemetryGate.ts). Each telemetry frame is acknowledged as soon as
// it is read. The script thread's side is workerBridgeSocket.ts.
import { createTelemetryGate, isTelemetryFrame, TELEMETRY_ACK, telemetryFrameBytes } from "./telemetryGate";
import type { FromBridgeWorker, ToBridgeWorker } from "./workerBridgeSocket";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ToBridgeWorker>) => void) | null;
  postMessage(message: FromBridgeWorker, transfer?: Transferable[]): void;
};

let socket: WebSocket | null = null;
const gate = createTelemetryGate(
  (frame) => scope.postMessage({ kind: "frame", data: frame, telemetry: true }),
  () => performance.now(),
);

function open(url: string): void {
  socket = new WebSocket(url);
  socket.binaryType = "arraybuffer";
  socket.onopen = () => scope.postMessage({ kind: "open" });
  socket.onerror = () => scope.postMessage({ kind: "error" });
  socket.onclose = () => scope.postMessage({ kind: "close" });
  socket.onmessage = (message: MessageEvent<string | ArrayBuffer>) => {
    const data = message.data;
    if (typeof data === "string") {
      if (isTelemetryFrame(data)) socket?.send(TELEMETRY_ACK);
      const bytes = telemetryFrameBytes(data);
      if (bytes !== null) return gate.offer(data, bytes);
      return scope.postMessage({ kind: "frame", data, telemetry: false });
    }
    scope.postMessage({ kind: "frame", data, telemetry: false }, [data]);
  };
}

scope.onmessage = (event) => {
  const message = event.data;
  switch (message.kind) {
    case "open":
      if (socket === null) open(message.url);
      break;
    case "send":
      socket?.send(message.data);
      break;
    case "close":
      socket?.close();
      break;
    case "handled":
      gate.handled();
      break;
  }
};
