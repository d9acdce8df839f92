// The collapsible bar under the decks: the two FX units (three slots each) and the sixteen
// sampler pads. FX state lives in the store; the tab choice is the ribbon's own. Page script thread.
import { sendQuietly } from "../../store/storeContext";
import { ChevronDown, ChevronUp, Power, Zap } from "lucide-react";
import { useState } from "react";
import { backendApi } from "../../backend/pageBackend";
import { appStore } from "../../store/appStore";
import type { FxUnit } from "../../store/mixerState";
import { Knob } from "../controls/Knob";
import { percentText } from "../mixer/mixerMath";
import { BEAT_DIVISIONS, beatDivisionLabel, FX_NAMES, fxChipText, fxPatch, replaceSlot, SAMPLER_LABELS } from "./fxModel";

// Which units have sent their whole state (for the life of the page, like the store's FX state).
const sentWhole = [false, false];

function changeUnit(unitIndex: number, change: Partial<FxUnit>): void {
  const store = appStore.getState();
  const unit = store.fxUnits[unitIndex];
  if (!unit) return;
  store.setFxUnit(unitIndex, fxPatch(sentWhole, unitIndex, { ...unit, ...change }, change));
}

function FxUnitPanel({ unitIndex }: { unitIndex: number }) {
  const unit = appStore((s) => s.fxUnits[unitIndex]);
  if (!unit) return null;
  return (
    <div className="flex min-w-0 flex-1 items-center gap-2 rounded border border-(--border-subtle) bg-(--bg-deck-panel) px-2 py-1" data-testid={`fx-unit-${unitIndex}`}>
      <div className="flex flex-col items-center gap-1">
        <span className="font-title text-[11px] font-bold">FX {unitIndex + 1}</span>
        <button
          type="button"
          title="Enable/Bypass FX Unit"
          aria-label={`FX ${unitIndex + 1} power`}
          className="rounded-full border p-1"
          style={unit.enabled ? { color: "#00E5FF", borderColor: "#00E5FF", background: "#00E5FF22" } : { color: "#64748B", borderColor: "#262645" }}
          onClick={() => changeUnit(unitIndex, { enabled: !unit.enabled })}
        >
          <Power size={12} />
        </button>
      </div>
      <div className="flex flex-col gap-1">
        <div className="flex gap-px">
          {["A", "B", "C", "D"].map((letter, d) => (
            <button
              key={letter}
              type="button"
              className="w-[18px] rounded-sm text-[9px] font-bold"
              style={unit.deckMask & (1 << d) ? { background: "#4338CA", color: "#F8FAFC" } : { background: "#0A0A16", color: "#64748B" }}
              onClick={() => changeUnit(unitIndex, { deckMask: unit.deckMask ^ (1 << d) })}
            >
              {letter}
            </button>
          ))}
        </div>
        <select
          aria-label={`FX ${unitIndex + 1} beat division`}
          className="rounded-sm border border-(--border-subtle) bg-(--bg-input-well) text-[9px] text-(--text-primary)"
          value={String(unit.beatDiv)}
          onChange={(event) => changeUnit(unitIndex, { beatDiv: Number(event.target.value) })}
        >
          {BEAT_DIVISIONS.map((beats) => (
            <option key={beats} value={String(beats)}>
              {beatDivisionLabel(beats)}
            </option>
          ))}
        </select>
      </div>
      <Knob label="WET/DRY" value={unit.wetDry} defaultValue={0.45} accentColor="#00E5FF" size={38} formatValue={percentText} onChange={(v) => changeUnit(unitIndex, { wetDry: v })} />
      <div className="flex min-w-0 flex-1 gap-1">
        {unit.slots.map((slot, s) => (
          <div key={s} className="flex min-w-0 flex-1 items-center gap-1 rounded bg-(--bg-card-elevated) px-1 py-0.5" data-testid={`fx-slot-${unitIndex}-${s}`}>
            <div className="flex min-w-0 flex-1 flex-col gap-0.5">
              <div className="flex items-center justify-between gap-1">
                <span className="text-[9px] font-bold text-(--text-secondary)">S{s + 1}</span>
                <button
                  type="button"
                  className="rounded-sm px-1 text-[8px] font-bold"
                  style={slot.enabled ? { background: "#22C55E33", color: "#22C55E" } : { background: "#0A0A16", color: "#64748B" }}
                  onClick={() => changeUnit(unitIndex, { slots: replaceSlot(unit.slots, s, { enabled: !slot.enabled }) })}
                >
                  {slot.enabled ? "ON" : "OFF"}
                </button>
              </div>
              <select
                aria-label={`FX ${unitIndex + 1} slot ${s + 1} effect`}
                className="w-full min-w-0 rounded-sm border border-(--border-subtle) bg-(--bg-input-well) text-[9px] text-(--text-primary)"
                value={String(slot.fxType)}
                onChange={(event) => changeUnit(unitIndex, { slots: replaceSlot(unit.slots, s, { fxType: Number(event.target.value) }) })}
              >
                {FX_NAMES.map((name, p) => (
                  <option key={name} value={String(p + 1)}>
                    {name}
                  </option>
                ))}
              </select>
            </div>
            <Knob label="DEPTH" value={slot.param} defaultValue={0.5} accentColor="#FF2A85" size={32} formatValue={percentText} onChange={(v) => changeUnit(unitIndex, { slots: replaceSlot(unit.slots, s, { param: v }) })} />
          </div>
        ))}
      </div>
    </div>
  );
}

function SamplerPad({ index }: { index: number }) {
  const [pressed, setPressed] = useState(false);
  return (
    <button
      type="button"
      className="flex h-9 min-w-0 flex-col items-center justify-center rounded border text-[9px] font-bold"
      style={pressed ? { background: "#FF2A85", borderColor: "#FF2A85", color: "#080811" } : { background: "#1E1E38", borderColor: "#262645", color: "#F8FAFC" }}
      onPointerDown={() => {
        setPressed(true);
        sendQuietly(backendApi.triggerSamplerPad(index, 1, false));
      }}
      onPointerUp={() => setPressed(false)}
      onPointerLeave={() => setPressed(false)}
      onPointerCancel={() => setPressed(false)}
    >
      <Zap size={10} />
      <span className="w-full truncate">{SAMPLER_LABELS[index]}</span>
    </button>
  );
}

export function FxRibbon() {
  const open = appStore((s) => s.showFxRibbon);
  const units = appStore((s) => s.fxUnits);
  const toggle = appStore((s) => s.toggleFxRibbon);
  const [tab, setTab] = useState<"fx" | "sampler">("fx");
  return (
    <div className="shrink-0 border-t border-(--border-subtle) bg-(--bg-chassis)" data-testid="fx-ribbon">
      <div className="flex h-7 items-center gap-2 px-2">
        <button type="button" className="flex items-center gap-1 text-[10px] font-bold tracking-wide text-(--text-secondary)" onClick={toggle}>
          DUAL 3-SLOT FX &amp; 16-PAD SAMPLER
          {open ? <ChevronUp size={12} /> : <ChevronDown size={12} />}
        </button>
        {open && (
          <div className="flex gap-1">
            <button type="button" className="rounded-sm px-1.5 text-[9px] font-bold" style={tab === "fx" ? { background: "#00E5FF22", color: "#00E5FF" } : { color: "#64748B" }} onClick={() => setTab("fx")}>
              FX Units 1 &amp; 2
            </button>
            <button type="button" className="rounded-sm px-1.5 text-[9px] font-bold" style={tab === "sampler" ? { background: "#FF2A8533", color: "#FF2A85" } : { color: "#64748B" }} onClick={() => setTab("sampler")}>
              16-Slot Sampler
            </button>
          </div>
        )}
        <div className="ml-auto flex gap-1">
          {units.map((unit, i) => (
            <span
              key={i}
              className="font-num rounded-sm border px-1.5 text-[9px]"
              style={unit.enabled ? { color: "#00E5FF", borderColor: "#00E5FF" } : { color: "#64748B", borderColor: "#262645" }}
              data-testid={`fx-chip-${i}`}
            >
              {fxChipText(i, unit)}
            </span>
          ))}
        </div>
      </div>
      {open && tab === "fx" && (
        <div className="flex flex-col gap-1 px-2 pb-1 min-[1100px]:flex-row">
          <FxUnitPanel unitIndex={0} />
          <FxUnitPanel unitIndex={1} />
        </div>
      )}
      {open && tab === "sampler" && (
        <div className="grid grid-cols-4 gap-1 px-2 pb-1 min-[900px]:grid-cols-8 min-[1700px]:grid-cols-16">
          {SAMPLER_LABELS.map((_, i) => (
            <SamplerPad key={i} index={i} />
          ))}
        </div>
      )}
    </div>
  );
}
