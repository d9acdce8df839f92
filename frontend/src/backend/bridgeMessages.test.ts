import { describe, expect, it } from "vitest";
import { decodeBinaryFrame, decodeTextFrame, encodeCommand, encodeEmit } from "./bridgeMessages";
import { binaryAnswer } from "./fakeBridgeSocket";

describe("encoding what the page sends", () => {
  it("writes a command as id, cmd and args", () => {
    expect(encodeCommand(7, "deck_seek", { deck: 1, targetFrame: 44100 })).toBe(
      '{"id":7,"cmd":"deck_seek","args":{"deck":1,"targetFrame":44100}}',
    );
  });

  it.each([
    [{ open: true }, '{"event":"quorvane://stage-state","payload":{"open":true}}'],
    [undefined, '{"event":"quorvane://stage-state","payload":null}'],
  ])("writes an emit of %j with its payload", (payload, text) => {
    expect(encodeEmit("quorvane://stage-state", payload)).toBe(text);
  });
});

describe("decodeTextFrame", () => {
  it.each([
    ['{"id":3,"ok":{"percent":5}}', { kind: "ok", id: 3, value: { percent: 5 } }],
    ['{"id":3,"ok":null}', { kind: "ok", id: 3, value: null }],
    ['{"ok":false,"id":0}', { kind: "ok", id: 0, value: false }],
    ['{"id":4,"err":"Command Deck_seek not found"}', { kind: "err", id: 4, message: "Command Deck_seek not found" }],
    ['{"event":"quorvane://library-updated"}', { kind: "event", event: "quorvane://library-updated", payload: null }],
    ['{"event":"quorvane://telemetry","payload":[1,2]}', { kind: "event", event: "quorvane://telemetry", payload: [1, 2] }],
  ])("reads %s", (text, frame) => {
    expect(decodeTextFrame(text)).toEqual(frame);
  });

  it.each([
    ["not json"],
    ["[1,2]"],
    ["null"],
    ['{"id":3}'],
    ['{"id":3,"err":42}'],
    ['{"id":-1,"ok":1}'],
    ['{"id":1.5,"ok":1}'],
    ['{"id":"3","ok":1}'],
    ['{"event":7,"payload":1}'],
  ])("ignores %s", (text) => {
    expect(decodeTextFrame(text)).toBeNull();
  });
});

describe("decodeBinaryFrame", () => {
  it("reads the little-endian id and keeps the bytes after it", () => {
    const frame = decodeBinaryFrame(new Uint8Array([5, 4, 3, 2, 1, 0, 0, 0, 9, 8, 7]).buffer);
    expect(frame?.kind).toBe("bytes");
    if (frame?.kind !== "bytes") return;
    expect(frame.id).toBe(0x0102030405);
    expect([...frame.bytes]).toEqual([9, 8, 7]);
  });

  it("answers an empty byte string for a frame that is only an id", () => {
    const frame = decodeBinaryFrame(binaryAnswer(2, []));
    expect(frame?.kind === "bytes" && frame.bytes.length).toBe(0);
  });

  it("ignores a frame too short to carry an id", () => {
    expect(decodeBinaryFrame(new ArrayBuffer(7))).toBeNull();
  });
});
