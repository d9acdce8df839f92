import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ScreenErrorBoundary } from "./ScreenErrorBoundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let broken = true;

function Screen() {
  if (broken) throw new TypeError("Cannot read properties of undefined (reading 'toFixed')");
  return <div data-testid="screen">queue</div>;
}

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  broken = true;
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text)!;

describe("a screen that fails", () => {
  it("shows what failed in its place, beside what still works, and a way out that runs and tries again", () => {
    const forget = vi.fn(() => {
      broken = false;
    });
    act(() =>
      root.render(
        <>
          <header data-testid="header">decks</header>
          <ScreenErrorBoundary what="The Autoplay screen" actions={[{ label: "Forget This Screen's Settings & Reload", run: forget }]}>
            <Screen />
          </ScreenErrorBoundary>
        </>,
      ),
    );
    expect(host.querySelector('[data-testid="header"]')?.textContent).toBe("decks");
    expect(host.querySelector('[role="alert"]')?.textContent).toContain("The Autoplay screen stopped working");
    expect(host.querySelector('[data-testid="screen-error-text"]')?.textContent).toBe("Cannot read properties of undefined (reading 'toFixed')");
    act(() => button("Try Again").click());
    expect(host.querySelector('[data-testid="screen"]')).toBeNull();
    act(() => button("Forget This Screen's Settings & Reload").click());
    expect(forget).toHaveBeenCalledTimes(1);
    expect(host.querySelector('[data-testid="screen"]')?.textContent).toBe("queue");
  });
});
