// A popover's life beside the button that opens it: open and closed, closed by a press outside it
// or by Escape, and opened above the button when the space below would cut it off. Used by the
// column chooser and the health chip. Page script thread.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

export function usePopover(heightPx: number) {
  const [open, setOpen] = useState(false);
  const [above, setAbove] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!open || !root.current) return;
    const box = root.current.getBoundingClientRect();
    const below = window.innerHeight - box.bottom;
    setAbove(below < heightPx + 8 && box.top > below);
  }, [open, heightPx]);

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

  return { open, setOpen, root, placement: above ? "bottom-full mb-1" : "top-full mt-1" };
}
