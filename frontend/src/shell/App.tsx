// The page's root in the main window: the window shell. Page script thread.
import { MainWindow } from "./MainWindow";

export function App() {
  return <MainWindow />;
}
