import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ColumnChooser } from "./ColumnChooser";
import { LIBRARY_DEFAULT_COLUMNS, type TrackColumnKey } from "./columns";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
const reported: TrackColumnKey[][] = [];

/** The chooser under a parent that keeps the reported list, as the screens do. */
function Harness({ initial }: { initial: TrackColumnKey[] }) {
  const [columns, setColumns] = useState(initial);
  return (
    <ColumnChooser
      visibleColumns={columns}
      defaultColumns={LIBRARY_DEFAULT_COLUMNS}
      onChange={(next) => {
        reported.push(next);
        setColumns(next);
      }}
    />
  );
}

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.startsWith(text))!;
const row = (label: string) =>
  [...host.querySelectorAll("label")].find((l) => l.textContent === label)!.querySelector("input")!;
const click = (element: HTMLElement) => act(() => element.click());

beforeEach(() => {
  reported.length = 0;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<Harness initial={["title"]} />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("ColumnChooser", () => {
  it("shows the count, lists every column in table order and keeps the last one from being removed", () => {
    expect(button("Columns").textContent).toBe("Columns 1");
    click(button("Columns"));
    expect([...host.querySelectorAll("label")].map((l) => l.textContent)).toEqual([
      "Song Title", "File Name", "Artist", "Album", "Genre", "Camelot Key", "BPM", "Duration",
    ]);
    expect(row("Song Title").disabled).toBe(true);
    expect(row("File Name").closest("label")!.querySelector(".font-bold")).not.toBeNull();
  });

  it("reports ticked columns in table order and unticked ones removed", () => {
    click(button("Columns"));
    click(row("BPM"));
    click(row("File Name"));
    expect(row("Song Title").disabled).toBe(false);
    click(row("Song Title"));
    expect(reported).toEqual([["title", "bpm"], ["title", "fileName", "bpm"], ["fileName", "bpm"]]);
    expect(button("Columns").textContent).toBe("Columns 2");
  });

  it("resets to the default columns", () => {
    click(button("Columns"));
    click(button("Reset"));
    expect(reported).toEqual([[...LIBRARY_DEFAULT_COLUMNS]]);
    expect(button("Reset").title).toBe("Reset to default columns");
  });

  it.each([
    ["a mouse press outside", () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }))],
    ["Escape", () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))],
  ])("closes on %s and stays open on a press inside", (_, close) => {
    click(button("Columns"));
    act(() => row("Artist").dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(host.querySelector('[role="dialog"]')).not.toBeNull();
    act(close);
    expect(host.querySelector('[role="dialog"]')).toBeNull();
    expect(reported).toEqual([]);
  });
});
