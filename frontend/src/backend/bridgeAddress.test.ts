import { describe, expect, it } from "vitest";
import { bridgeSocketUrl, readBridgeToken } from "./bridgeAddress";

describe("readBridgeToken", () => {
  it.each([
    ["#t=0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"],
    ["t=abc", "abc"],
    ["#window=stage&t=abc", "abc"],
    ["", null],
    ["#", null],
    ["#t=", null],
    ["#token=abc", null],
  ])("reads %j as %j", (fragment, token) => {
    expect(readBridgeToken(fragment)).toBe(token);
  });
});

describe("bridgeSocketUrl", () => {
  it("points at the bridge on the page's own host and port", () => {
    expect(bridgeSocketUrl("127.0.0.1:4860", "00ff")).toBe("ws://127.0.0.1:4860/bridge?t=00ff");
  });

  it("keeps a token with odd characters inside the query", () => {
    expect(bridgeSocketUrl("localhost:1", "a&b c")).toBe("ws://localhost:1/bridge?t=a%26b%20c");
  });
});
