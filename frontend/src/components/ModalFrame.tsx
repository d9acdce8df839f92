// The frame of every modal dialog: a dimmed backdrop over the whole window and a centred panel with
// a title, an optional line under it, the close button, an optional red error box and a scrolling
// body. Escape closes it as the close button does. Page script thread.
import { X } from "lucide-react";
import { useEffect, type ReactNode } from "react";

export function ModalFrame({ title, subtitle, label, onClose, width, testId, error = "", children }: {
  title: string;
  subtitle?: string;
  /** The dialog's accessible name when it differs from the shown title. */
  label?: string;
  onClose: () => void;
  width: number;
  testId: string;
  error?: string;
  children: ReactNode;
}) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-[#000000b3] p-4" data-testid={testId}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label ?? title}
        className="flex max-h-full w-full flex-col overflow-hidden rounded-lg border border-(--border-subtle) bg-(--bg-deck-panel) shadow-2xl"
        style={{ maxWidth: width }}
      >
        <div className="flex shrink-0 items-center justify-between gap-2 border-b border-(--border-subtle) bg-(--bg-chassis) px-3 py-2">
          <div className="min-w-0">
            <h2 className="font-title truncate text-[12px] text-(--text-primary)">{title}</h2>
            {subtitle !== undefined && <p className="text-[11px] text-(--text-secondary)">{subtitle}</p>}
          </div>
          <button type="button" title="Close" aria-label="Close" className="shrink-0 rounded p-0.5 text-(--text-secondary) hover:text-(--text-primary)" onClick={onClose}>
            <X size={15} />
          </button>
        </div>
        <div className="min-h-0 overflow-y-auto p-3">
          {error !== "" && (
            <div role="alert" className="mb-3 rounded border border-[#EF4444]/60 bg-[#EF4444]/15 px-3 py-2 text-[12px] text-[#FCA5A5]">
              {error}
            </div>
          )}
          {children}
        </div>
      </div>
    </div>
  );
}
