// The frame of a modal dialog: a dimmed backdrop over the whole window and a centred panel with a
// title and a close button, the only way out. Page script thread.
import { X } from "lucide-react";
import type { ReactNode } from "react";

export function ModalFrame({ title, onClose, width, testId, children }: {
  title: string;
  onClose: () => void;
  width: number;
  testId: string;
  children: ReactNode;
}) {
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-[#000000b3] p-4" data-testid={testId}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="flex max-h-full w-full flex-col overflow-hidden rounded-lg border border-(--border-subtle) bg-(--bg-deck-panel) shadow-2xl"
        style={{ maxWidth: width }}
      >
        <div className="flex shrink-0 items-center justify-between gap-2 border-b border-(--border-subtle) bg-(--bg-chassis) px-3 py-2">
          <h2 className="font-title truncate text-[12px] text-(--text-primary)">{title}</h2>
          <button type="button" title="Close" aria-label="Close" className="rounded p-0.5 text-(--text-secondary) hover:text-(--text-primary)" onClick={onClose}>
            <X size={15} />
          </button>
        </div>
        <div className="min-h-0 overflow-y-auto p-3">{children}</div>
      </div>
    </div>
  );
}
