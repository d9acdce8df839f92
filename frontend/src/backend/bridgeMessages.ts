// The bridge's message shapes, encoded and decoded without any socket, so the rules are testable
// in isolation. Used by the bridge client on the page's script thread.
//   page → program: {"id":n,"cmd":"name","args":{…}} and emits {"event":"name","payload":…}
//   program → page: {"id":n,"ok":value}, {"id":n,"err":"text"}, events {"event":"name","payload":…},
//                   and raw-byte answers as binary frames: 8-byte little-endian id, then the bytes.

export type CommandArgs = Record<string, unknown>;

export type BridgeFrame =
  | { kind: "ok"; id: number; value: unknown }
  | { kind: "err"; id: number; message: string }
  | { kind: "bytes"; id: number; bytes: Uint8Array }
  | { kind: "event"; event: string; payload: unknown };

const ID_BYTES = 8;

export function encodeCommand(id: number, cmd: string, args: CommandArgs): string {
  return JSON.stringify({ id, cmd, args });
}

export function encodeEmit(event: string, payload: unknown): string {
  // A missing payload travels as null so the program always sees the key.
  return JSON.stringify({ event, payload: payload === undefined ? null : payload });
}

function isInvocationId(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

/** A text frame from the program, or null for anything that is not one of the known shapes. */
export function decodeTextFrame(text: string): BridgeFrame | null {
  let message: unknown;
  try {
    message = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof message !== "object" || message === null || Array.isArray(message)) return null;
  const record = message as Record<string, unknown>;
  if (typeof record.event === "string") {
    return { kind: "event", event: record.event, payload: record.payload ?? null };
  }
  if (!isInvocationId(record.id)) return null;
  if ("ok" in record) return { kind: "ok", id: record.id, value: record.ok };
  if (typeof record.err === "string") return { kind: "err", id: record.id, message: record.err };
  return null;
}

/** A binary frame from the program: a raw-byte answer, or null when it is too short to carry an id. */
export function decodeBinaryFrame(data: ArrayBuffer): BridgeFrame | null {
  if (data.byteLength < ID_BYTES) return null;
  const id = new DataView(data).getBigUint64(0, true);
  if (id > BigInt(Number.MAX_SAFE_INTEGER)) return null;
  return { kind: "bytes", id: Number(id), bytes: new Uint8Array(data, ID_BYTES) };
}
