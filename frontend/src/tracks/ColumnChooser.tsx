// The "Columns" button of a track list and its popover of check rows, one per column in table
// order, opened above the button where the window has no room below. It only reports the new list
// (cleaned, never empty); the caller stores it.
// Rendered on the page's script thread.
import { usePopover } from "../components/usePopover";
import { toggleColumn, TRACK_COLUMNS, type TrackColumnKey } from "./columns";

/** The popover's height: its heading and one row per column. */
const POPOVER_HEIGHT_PX = 28 + TRACK_COLUMNS.length * 22;

export interface ColumnChooserProps {
  visibleColumns: readonly TrackColumnKey[];
  defaultColumns: readonly TrackColumnKey[];
  onChange: (columns: TrackColumnKey[]) => void;
}

export function ColumnChooser({ visibleColumns, defaultColumns, onChange }: ColumnChooserProps) {
  const { open, setOpen, root, placement } = usePopover(POPOVER_HEIGHT_PX);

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
          className={`absolute right-0 z-30 ${placement} w-48 rounded border border-(--border-subtle) bg-(--bg-card-elevated) p-2 text-[11px] text-(--text-primary) shadow-lg`}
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
