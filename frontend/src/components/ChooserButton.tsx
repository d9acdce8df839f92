// A button that opens one of the program's native file or folder choosers. Only the desktop
// window can show them: in a browser page the button is off and says why, beside the path field
// that takes its place. Page script thread.
import type { ReactNode } from "react";
import { inDesktopWindow } from "../shell/windowKind";

export const NEEDS_DESKTOP_WINDOW = "needs the desktop window";

export function ChooserButton({ children, className, onClick, note, disabled = false, noteBelow = false }: {
  children: ReactNode;
  className: string;
  onClick: () => void;
  disabled?: boolean;
  /** In a row of buttons the note goes under the button, so the row keeps its width. */
  noteBelow?: boolean;
  /** What the user can do instead, shown after "… needs the desktop window". */
  note: string;
}) {
  if (inDesktopWindow()) {
    return (
      <button type="button" className={className} disabled={disabled} onClick={onClick}>
        {children}
      </button>
    );
  }
  return (
    <span className={`flex shrink-0 gap-1.5 ${noteBelow ? "max-w-[240px] flex-col items-end text-right" : "items-center"}`}>
      <button type="button" className={className} disabled title={`${NEEDS_DESKTOP_WINDOW}: ${note}`}>
        {children}
      </button>
      <span className="text-[10.5px] text-(--text-secondary)" data-testid="needs-desktop-window">
        {NEEDS_DESKTOP_WINDOW}: {note}
      </span>
    </span>
  );
}
