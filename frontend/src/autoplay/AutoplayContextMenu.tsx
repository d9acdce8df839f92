// The right-click menu of a queue row, kept inside the window and closed by any click or Escape.
// Page's script thread.
import { useEffect } from "react";
import type { TrackRecord } from "../backend/records";
import { underNextTarget } from "../store/queueEdits";

export interface MenuAt {
  x: number;
  y: number;
  index: number;
  track: TrackRecord;
}

export interface MenuActions {
  stage(index: number): void;
  setNext(index: number): void;
  moveUnderNext(index: number): void;
  load(deck: 0 | 1, track: TrackRecord): void;
  togglePlayed(id: number): void;
  move(from: number, to: number): void;
  remove(index: number): void;
}

const MENU_WIDTH_PX = 240;

export function AutoplayContextMenu({ menu, count, cursor, played, locked, actions, onClose }: {
  menu: MenuAt;
  count: number;
  cursor: number;
  played: boolean;
  /** Why staging is not offered (autoplay runs in another tab, or what plays is still being read); null when it is. */
  locked: string | null;
  actions: MenuActions;
  onClose: () => void;
}) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    // Registered after the opening click has finished, so that click does not close it.
    const timer = setTimeout(() => window.addEventListener("click", onClose));
    window.addEventListener("keydown", onKey);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("click", onClose);
      window.removeEventListener("keydown", onKey);
    };
  }, [onClose]);

  const { index, track } = menu;
  const left = Math.min(menu.x, window.innerWidth - 250);
  const top = Math.min(menu.y, window.innerHeight - 310);
  const items: { label: string; hint?: string; disabled?: boolean; why?: string; run: () => void }[] = [
    // Enabled on a missing row too: staging it says why it cannot load.
    { label: "Setup Autoplay", hint: "Load D1 & D2", disabled: locked !== null, why: locked ?? undefined, run: () => actions.stage(index) },
    { label: "Set As Next", hint: "Queue Next", run: () => actions.setNext(index) },
    { label: "Move Under Next", hint: "Below NEXT", disabled: underNextTarget(count, cursor, index) === null || index === (cursor % count) + 1, run: () => actions.moveUnderNext(index) },
    { label: "Load into Deck 1", run: () => actions.load(0, track) },
    { label: "Load into Deck 2 (Next Deck)", run: () => actions.load(1, track) },
    { label: played ? "Clear Played Star" : "Mark as Played ★", run: () => actions.togglePlayed(track.id) },
    { label: "Move Up", disabled: index === 0, run: () => actions.move(index, index - 1) },
    { label: "Move Down", disabled: index === count - 1, run: () => actions.move(index, index + 1) },
    { label: "Remove from Playlist", run: () => actions.remove(index) },
  ];
  return (
    <div
      role="menu"
      aria-label="Song options"
      className="fixed z-50 rounded-md border border-(--border-subtle) bg-(--bg-card-elevated) py-1 text-[12px] shadow-2xl"
      style={{ left, top, width: MENU_WIDTH_PX }}
      onClick={(event) => event.stopPropagation()}
    >
      <div className="truncate border-b border-(--border-subtle) px-3 pb-1 text-[11px] font-bold text-(--text-secondary)">
        {index + 1}. {track.title}
      </div>
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          role="menuitem"
          disabled={item.disabled}
          title={item.why}
          className="flex w-full items-center justify-between px-3 py-1 text-left text-(--text-primary) hover:bg-[#4338CA]/40 disabled:cursor-not-allowed disabled:opacity-35"
          onClick={() => {
            item.run();
            onClose();
          }}
        >
          <span>{item.label}</span>
          {item.hint && <span className="text-[10px] text-(--text-muted)">{item.hint}</span>}
        </button>
      ))}
    </div>
  );
}
