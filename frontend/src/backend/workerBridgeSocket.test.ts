import { describe, expect, it } from "vitest";
import { connectBridge, RUN_EVENT } from "./bridgeClient";
import { FAKE_RUN } from "./fakeBridgeSocket";
import { openWorkerBridgeSocket, type BridgeWorkerPort, type FromBridgeWorker, type ToBridgeWorker } from "./workerBridgeSocket";

class FakeWorker implements BridgeWorkerPort {
  onmessage: ((event: MessageEvent<FromBridgeWorker>) => void) | null = null;
  readonly received: ToBridgeWorker[] = [];
  terminated = false;
  postMessage(message: ToBridgeWorker): void {
    this.received.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  play(message: FromBridgeWorker): void {
    this.onmessage?.(new MessageEvent("message", { data: message }));
  }
}

const RUN_FRAME: FromBridgeWorker = { kind: "frame", data: JSON.stringify({ event: RUN_EVENT, payload: { run: FAKE_RUN } }), telemetry: false };

function connect() {
  const worker = new FakeWorker();
  const bridge = connectBridge("ws://127.0.0.1:4860/bridge?t=abc", (url) => openWorkerBridgeSocket(url, worker));
  return { worker, bridge };
}

describe("the bridge client over the worker", () => {
  it("opens the socket in the worker and sends commands once it is open", () => {
    const { worker, bridge } = connect();
    void bridge.invoke("get_init_progress");
    expect(worker.received).toEqual([{ kind: "open", url: "ws://127.0.0.1:4860/bridge?t=abc" }]);
    worker.play({ kind: "open" });
    expect(worker.received).toHaveLength(1);
    worker.play(RUN_FRAME);
    expect(worker.received[1]).toEqual({ kind: "send", data: '{"id":1,"cmd":"get_init_progress","args":{}}' });
  });

  it("delivers answers, raw bytes and events, and tells the worker when telemetry was handled, even by a failing listener", async () => {
    const { worker, bridge } = connect();
    worker.play({ kind: "open" });
    worker.play(RUN_FRAME);
    const answer = bridge.invoke("list_crates");
    const bytes = bridge.invoke("get_telemetry_bytes");
    const seen: unknown[] = [];
    bridge.listen("quorvane://telemetry", (event) => {
      seen.push(event.payload);
      throw new Error("a listener's fault");
    });
    worker.play({ kind: "frame", data: '{"id":1,"ok":[]}', telemetry: false });
    const binary = new Uint8Array([2, 0, 0, 0, 0, 0, 0, 0, 9]).buffer;
    worker.play({ kind: "frame", data: binary, telemetry: false });
    expect(worker.received.filter((m) => m.kind === "handled")).toEqual([]);
    worker.play({ kind: "frame", data: '{"event":"quorvane://telemetry","payload":[5]}', telemetry: true });
    await expect(answer).resolves.toEqual([]);
    await expect(bytes).resolves.toEqual(new Uint8Array([9]));
    expect(seen).toEqual([[5]]);
    expect(worker.received.at(-1)).toEqual({ kind: "handled" });
  });

  it("fails what is pending when the worker's socket closes, and ends the worker", async () => {
    const { worker, bridge } = connect();
    worker.play({ kind: "open" });
    worker.play(RUN_FRAME);
    const answer = bridge.invoke("list_crates");
    worker.play({ kind: "error" });
    worker.play({ kind: "close" });
    await expect(answer).rejects.toBe("Bridge connection closed");
    expect(worker.terminated).toBe(true);
  });
});
