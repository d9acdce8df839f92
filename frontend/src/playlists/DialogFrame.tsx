// The modal frame both playlist dialogs share: dimmed backdrop, title bar with a close button, the
// red error box and a scrolling body. Rendered on the page's script thread.
import type { ReactNode } from "react";

export function DialogFrame({ title, onClose, error, children, testId }: {
  title: string;
  onClose: () => void;
  error: string;
  children: ReactNode;
  testId: string;
}) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60" data-testid={testId}>
      <div role="dialog" aria-label={title} className="flex max-h-[92vh] w-[620px] flex-col rounded-lg border border-(--border-subtle) bg-(--bg-deck-panel) shadow-2xl">
        <div className="flex shrink-0 items-center justify-between border-b border-(--border-subtle) px-4 py-2">
          <h2 className="font-title text-[13px] text-(--text-primary)">{title}</h2>
          <button type="button" aria-label="Close" className="h-6 w-6 rounded text-[16px] text-(--text-muted) hover:text-(--text-primary)" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="flex min-h-0 flex-col gap-3 overflow-y-auto px-4 py-3 text-[12px] text-(--text-secondary)">
          {error !== "" && (
            <div role="alert" className="rounded border border-[#EF4444]/60 bg-[#EF4444]/15 px-3 py-2 text-[#FCA5A5]">
              {error}
            </div>
          )}
          {children}
        </div>
      </div>
    </div>
  );
}

export const fieldClass =
  "h-7 w-full rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[12px] text-(--text-primary) outline-none focus:border-(--border-focus)";
export const buttonClass =
  "h-7 shrink-0 rounded border border-(--border-subtle) bg-(--bg-card-elevated) px-3 text-[11.5px] font-semibold text-(--text-primary) hover:border-(--border-focus) disabled:cursor-not-allowed disabled:opacity-40";
export const primaryButtonClass =
  "h-7 shrink-0 rounded border border-[#4338CA] bg-[#4338CA] px-3 text-[11.5px] font-bold text-white hover:bg-[#4F46E5] disabled:cursor-not-allowed disabled:opacity-40";
