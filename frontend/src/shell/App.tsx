// The page's root: the stage output in the projector window, the main window shell everywhere
// else. Page script thread.
import { MainWindow } from "./MainWindow";

declare global {
  interface Window {
    __QUORVANE_STAGE_WINDOW__?: unknown;
  }
}

export function isStageWindow(): boolean {
  return Boolean(window.__QUORVANE_STAGE_WINDOW__) || new URLSearchParams(window.location.search).get("window") === "stage";
}

export function App() {
  if (isStageWindow()) {
    // The stage output is not part of this build: the projector shows the theme's dark background.
    return <div className="h-full bg-black" data-testid="stage-view" />;
  }
  return <MainWindow />;
}
