// A rotary knob: dragged up or down (Shift for fine steps), moved by the slider keys, reset by
// double-click or right-click, drawn as an SVG arc. Controlled: it shows `value` and reports every change. Page script thread.
import { useRef, type PointerEvent } from "react";
import { arcPath, knobAngleDeg, knobDragValue, knobRange, sliderKeyValue } from "./controlMath";
import { chooseLearnTarget, learnRingClass, useLearnState } from "./midiLearn";

export interface KnobProps {
  label: string;
  value: number;
  bipolar?: boolean;
  defaultValue?: number;
  accentColor?: string;
  size?: number;
  midiScript?: string;
  onChange: (value: number) => void;
  formatValue?: (value: number) => string;
}

export function Knob({ label, value, bipolar = false, defaultValue = 0.5, accentColor = "#00E5FF", size = 42, midiScript, onChange, formatValue }: KnobProps) {
  const drag = useRef<{ startY: number; startValue: number } | null>(null);
  const learn = useLearnState(midiScript);
  const range = knobRange(bipolar);
  const angle = knobAngleDeg(value, bipolar);
  const neutralAngle = bipolar ? 0 : -135;
  const formatted = formatValue ? formatValue(value) : null;
  const tooltip = formatted !== null ? `${label}: ${formatted} (Double-click / Right-click to reset)` : `${label} (Double-click / Right-click to reset)`;

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (learn.armed && midiScript !== undefined) {
      chooseLearnTarget(midiScript, `${label} (${midiScript})`);
      return;
    }
    if (event.button === 2) {
      onChange(defaultValue);
      return;
    }
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { startY: event.clientY, startValue: value };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (start === null) return;
    onChange(knobDragValue(start.startValue, start.startY, event.clientY, event.shiftKey, bipolar));
  };
  const end = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current === null) return;
    drag.current = null;
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
  };

  return (
    // The learn ring goes round the knob and its label together, never across the label.
    <div className={`flex flex-col items-center gap-0.5 select-none ${learnRingClass(learn)}`} title={tooltip}>
      <div
        role="slider"
        tabIndex={0}
        aria-label={label}
        aria-valuemin={range.min}
        aria-valuemax={range.max}
        aria-valuenow={Number(value.toFixed(3))}
        aria-valuetext={formatted ?? undefined}
        data-midi-script={midiScript}
        className="touch-none cursor-ns-resize"
        style={{ width: size, height: size }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={end}
        onPointerCancel={end}
        onLostPointerCapture={() => (drag.current = null)}
        onDoubleClick={() => onChange(defaultValue)}
        onKeyDown={(event) => {
          const next = sliderKeyValue(event.key, value, range.min, range.max);
          if (next === null) return;
          event.preventDefault();
          onChange(next);
        }}
        onContextMenu={(event) => {
          event.preventDefault();
          onChange(defaultValue);
        }}
      >
        <svg viewBox="0 0 44 44" width={size} height={size} aria-hidden="true">
          <path d={arcPath(16, -135, 135)} stroke="#262645" strokeWidth={3} fill="none" strokeLinecap="round" />
          {Math.abs(angle - neutralAngle) >= 0.5 && <path d={arcPath(16, neutralAngle, angle)} stroke={accentColor} strokeWidth={3} fill="none" strokeLinecap="round" />}
          <circle cx={22} cy={22} r={12} fill="#1E1E38" stroke="#2F2F54" strokeWidth={1} />
          <line x1={22} y1={22} x2={22} y2={12} stroke="#FFFFFF" strokeWidth={2} strokeLinecap="round" transform={`rotate(${angle} 22 22)`} />
        </svg>
      </div>
      <span className="text-[9px] leading-none font-semibold tracking-wide text-(--text-secondary) whitespace-nowrap">{label}</span>
    </div>
  );
}
