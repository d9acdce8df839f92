// The bridge's socket on a thread of its own (a dedicated worker), so the page's script thread is
// not woken by every telemetry frame: answers and events pass through in order as they came, and
// telemetry through the gate (telemetryGate.ts). A telemetry frame with news is acknowledged as
// soon as it is read, one without a little later (IDLE_ACK_MS), which slows the program's frames
// to an idle page. The script thread's side is workerBridgeSocket.ts.
import { createTelemetryGate, IDLE_ACK_MS, isTelemetryFrame, TELEMETRY_ACK, telemetryFrameBytes } from "./telemetryGate";
import type { FromBridgeWorker, ToBridgeWorker } from "./workerBridgeSocket";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ToBridgeWorker>) => void) | null;
  postMessage(message: FromBridgeWorker, transfer?: Transferable[]): void;
};

let socket: WebSocket | null = null;
let ackTimer: ReturnType<typeof setTimeout> | null = null;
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
      if (isTelemetryFrame(data)) {
        const bytes = telemetryFrameBytes(data);
        acknowledge(bytes !== null && gate.offer(data, bytes));
        if (bytes !== null) return;
      }
      return scope.postMessage({ kind: "frame", data, telemetry: false });
    }
    scope.postMessage({ kind: "frame", data, telemetry: false }, [data]);
  };
}

function sendAck(): void {
  if (socket?.readyState === WebSocket.OPEN) socket.send(TELEMETRY_ACK);
}

// Every frame gets its one acknowledgement. Once the program paces the page it sends the next
// frame only after the last one's, so at most one waits; a frame that comes while one waits (the
// first frames, before the program paces) has the waiting one sent at once.
function acknowledge(news: boolean): void {
  if (ackTimer !== null) {
    clearTimeout(ackTimer);
    ackTimer = null;
    sendAck();
  }
  if (news) {
    sendAck();
    return;
  }
  ackTimer = setTimeout(() => {
    ackTimer = null;
    sendAck();
  }, IDLE_ACK_MS);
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
