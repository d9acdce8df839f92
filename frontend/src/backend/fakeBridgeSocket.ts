// A scripted stand-in for the browser's WebSocket, for unit tests of the bridge client:
// the test opens it, reads what the page sent and plays the program's frames.
import { RUN_EVENT, type BridgeSocket } from "./bridgeClient";

/** The run a fake program names when its socket opens. */
export const FAKE_RUN = "0123456789abcdef0123456789abcdef";

export class FakeBridgeSocket implements BridgeSocket {
  binaryType: BinaryType = "blob";
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  readonly sent: string[] = [];
  private isOpen = false;

  constructor(readonly url: string) {}

  send(data: string): void {
    if (!this.isOpen) throw new Error("send before open");
    this.sent.push(data);
  }

  close(): void {
    this.closeFromProgram();
  }

  /** The frames sent so far, parsed. */
  sentMessages(): Record<string, unknown>[] {
    return this.sent.map((text) => JSON.parse(text) as Record<string, unknown>);
  }

  /** Opens as the program's bridge does: its first frame names the run. */
  open(run = FAKE_RUN): void {
    this.openSilently();
    this.receiveJson({ event: RUN_EVENT, payload: { run } });
  }

  /** Opens without naming any run, as whatever else might hold the port. */
  openSilently(): void {
    this.isOpen = true;
    this.onopen?.(new Event("open"));
  }

  receiveText(text: string): void {
    this.onmessage?.(new MessageEvent("message", { data: text }));
  }

  receiveJson(value: unknown): void {
    this.receiveText(JSON.stringify(value));
  }

  receiveBinary(data: ArrayBuffer): void {
    this.onmessage?.(new MessageEvent("message", { data }));
  }

  failToConnect(): void {
    this.onerror?.(new Event("error"));
    this.closeFromProgram();
  }

  closeFromProgram(): void {
    this.isOpen = false;
    this.onclose?.(new CloseEvent("close"));
  }
}

/** A binary answer frame: the 8-byte little-endian id, then the bytes. */
export function binaryAnswer(id: number, bytes: number[]): ArrayBuffer {
  const frame = new Uint8Array(8 + bytes.length);
  new DataView(frame.buffer).setBigUint64(0, BigInt(id), true);
  frame.set(bytes, 8);
  return frame.buffer;
}
