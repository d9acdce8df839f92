// A linear fader, vertical or horizontal: the value follows the pointer while the primary button
// is held, the slider keys move it, double-click resets it. Controlled like the knob. Page script thread.
import { useRef, type PointerEvent } from "react";
import { faderFraction, faderValueAt, sliderKeyValue } from "./controlMath";
import { chooseLearnTarget, learnRingClass, useLearnState } from "./midiLearn";

export interface FaderProps {
  label?: string;
  value: number;
  min?: number;
  max?: number;
  defaultValue?: number;
  orientation?: "vertical" | "horizontal";
  accentColor?: string;
  lengthPx?: number;
  inverted?: boolean;
  midiScript?: string;
  onChange: (value: number) => void;
}

export function Fader({ label, value, min = 0, max = 1, defaultValue = 1, orientation = "vertical", accentColor = "#00E5FF", lengthPx = 110, inverted = false, midiScript, onChange }: FaderProps) {
  const track = useRef<HTMLDivElement>(null);
  const learn = useLearnState(midiScript);
  const vertical = orientation === "vertical";
  const f = faderFraction(value, min, max);

  const report = (event: PointerEvent<HTMLDivElement>) => {
    const box = track.current?.getBoundingClientRect();
    if (!box) return;
    onChange(faderValueAt({ min, max, orientation, inverted }, box, event.clientX, event.clientY));
  };
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (learn.armed && midiScript !== undefined) {
      chooseLearnTarget(midiScript, label ? `${label} (${midiScript})` : midiScript);
      return;
    }
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    report(event);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if ((event.buttons & 1) === 0 || (learn.armed && midiScript !== undefined)) return;
    report(event);
  };

  // Handle offset along the track, from the end where the value grows.
  const handleStyle = vertical
    ? inverted
      ? { top: `calc(${f * 100}% - 5px)` }
      : { bottom: `calc(${f * 100}% - 5px)` }
    : { left: `calc(${f * 100}% - 7px)` };

  const control = (
    <div
      ref={track}
      role="slider"
      tabIndex={0}
      aria-label={label ?? midiScript ?? "fader"}
      aria-orientation={orientation}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={Number(value.toFixed(3))}
      data-midi-script={midiScript}
      title={vertical ? "Double-click to reset" : "Drag Crossfader (Double-click to center)"}
      className={`relative touch-none ${vertical ? "w-5 cursor-ns-resize" : "h-5 cursor-ew-resize"}`}
      style={vertical ? { height: lengthPx } : { width: lengthPx }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onDoubleClick={() => onChange(defaultValue)}
      onKeyDown={(event) => {
        const next = sliderKeyValue(event.key, value, min, max);
        if (next === null) return;
        event.preventDefault();
        onChange(next);
      }}
    >
      {vertical ? (
        <>
          <div className="absolute left-1/2 top-0 bottom-0 w-1.5 -translate-x-1/2 rounded-full bg-(--bg-input-well) border border-(--border-subtle)" />
          <div className="absolute left-1/2 bottom-0 w-1.5 -translate-x-1/2 rounded-full" style={{ height: `${(inverted ? 1 - f : f) * 100}%`, background: accentColor, opacity: 0.75 }} />
          <div className="absolute left-0 right-0 h-2.5 rounded-sm bg-[#E2E8F0] shadow border border-black/40" style={handleStyle} />
        </>
      ) : (
        <>
          <div className="absolute top-1/2 left-0 right-0 h-1.5 -translate-y-1/2 rounded-full bg-(--bg-input-well) border border-(--border-subtle)" />
          <div className="absolute top-0 bottom-0 left-1/2 w-px bg-(--text-muted)" />
          <div className="absolute top-0 bottom-0 w-3.5 rounded-sm bg-[#E2E8F0] shadow border border-black/40" style={handleStyle} />
        </>
      )}
    </div>
  );

  const caption = label ? <span className="text-[9px] leading-none font-semibold tracking-wide text-(--text-secondary)">{label}</span> : null;
  return (
    // The learn ring goes round the fader and its label together, never across the label.
    <div className={`flex flex-col items-center gap-1 select-none ${learnRingClass(learn)}`}>
      {!vertical && caption}
      {control}
      {vertical && caption}
    </div>
  );
}
