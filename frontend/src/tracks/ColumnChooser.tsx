// The "Columns" button of a track list and its popover of check rows, one per column in table
// order. It only reports the new list (cleaned, never empty); the caller stores it.
// Rendered on the page's script thread.
import { useEffect, useRef, useState } from "react";
import { toggleColumn, TRACK_COLUMNS, type TrackColumnKey } from "./columns";

export interface ColumnChooserProps {
  visibleColumns: readonly TrackColumnKey[];
  defaultColumns: readonly TrackColumnKey[];
  onChange: (columns: TrackColumnKey[]) => void;
}

export function ColumnChooser({ visibleColumns, defaultColumns, onChange }: ColumnChooserProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <div ref={root} className="relative inline-block">
      <button
        type="button"
        aria-expanded={open}
        className="h-6 rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[11px] text-(--text-secondary) hover:border-(--border-focus) hover:text-(--text-primary)"
        onClick={() => setOpen((was) => !was)}
      >
        Columns <span className="font-mono text-(--text-primary)">{visibleColumns.length}</span>
      </button>
      {open && (
        <div
          role="dialog"
          aria-label="Visible Columns"
          className="absolute right-0 z-30 mt-1 w-48 rounded border border-(--border-subtle) bg-(--bg-card-elevated) p-2 text-[11px] text-(--text-primary) shadow-lg"
        >
          <div className="mb-1 flex items-center justify-between">
            <span className="font-semibold text-(--text-secondary)">Visible Columns</span>
            <button
              type="button"
              title="Reset to default columns"
              className="rounded px-1.5 text-(--text-secondary) hover:text-(--text-primary)"
              onClick={() => onChange([...defaultColumns])}
            >
              Reset
            </button>
          </div>
          {TRACK_COLUMNS.map((column) => {
            const checked = visibleColumns.includes(column.key);
            // The last visible column stays: a list always shows at least one.
            const locked = checked && visibleColumns.length <= 1;
            return (
              <label
                key={column.key}
                className={`flex items-center gap-2 rounded px-1 py-0.5 ${locked ? "opacity-50" : "cursor-pointer hover:bg-(--bg-input-well)"}`}
              >
                <input
                  type="checkbox"
                  checked={checked}
                  disabled={locked}
                  onChange={() => onChange(toggleColumn(visibleColumns, column.key))}
                />
                <span className={column.key === "fileName" ? "font-bold" : undefined}>{column.chooserLabel}</span>
              </label>
            );
          })}
        </div>
      )}
    </div>
  );
}
