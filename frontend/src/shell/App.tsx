// The page's root in the main window: the window shell, and the panel that stands in for the whole
// page should something outside the screens fail (never a blank page). Page script thread.
import { MainWindow } from "./MainWindow";
import { ScreenErrorBoundary } from "./ScreenErrorBoundary";

const RELOAD = [{ label: "Reload the Page", run: () => window.location.reload() }];

export function App() {
  return (
    <ScreenErrorBoundary what="The Quorvane page" actions={RELOAD}>
      <MainWindow />
    </ScreenErrorBoundary>
  );
}
