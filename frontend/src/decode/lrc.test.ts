import { describe, expect, it } from "vitest";
import { currentLrcLineIndex, parseLrc } from "./lrc";

describe("parseLrc", () => {
  it.each([
    ["[01:02.50] Hello ", [{ timeSec: 62.5, text: "Hello" }]],
    ["[00:05][00:09]Hi", [{ timeSec: 5, text: "[00:09]Hi" }]],
    ["[00:07]", [{ timeSec: 7, text: "" }]],
    ["[12:00.125]Long", [{ timeSec: 720.125, text: "Long" }]],
    ["[ti:Song]", []],
    [" [00:01]indented", []],
    ["no tag at all", []],
    ["[1:2:3]x", []],
    ["[00:05.]x", []],
  ])("reads %j", (text, lines) => {
    expect(parseLrc(text)).toEqual(lines);
  });

  it("keeps file order across LF and CRLF line ends", () => {
    expect(parseLrc("[ar:Someone]\r\n[00:05]five\r\n[00:03]three\n\n[00:04]four")).toEqual([
      { timeSec: 5, text: "five" },
      { timeSec: 3, text: "three" },
      { timeSec: 4, text: "four" },
    ]);
  });
});

describe("currentLrcLineIndex", () => {
  it("takes the last line in file order whose time has come", () => {
    const lines = parseLrc("[00:05]five\n[00:03]three");
    expect(currentLrcLineIndex(lines, 6)).toBe(1);
    expect(currentLrcLineIndex(lines, 4)).toBe(1);
    expect(currentLrcLineIndex(lines, 2.9)).toBe(-1);
    expect(currentLrcLineIndex([], 10)).toBe(-1);
  });
});
