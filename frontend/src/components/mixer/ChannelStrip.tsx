// One deck's channel on the mixer: EQ mode, three EQ knobs and the colour filter, the channel
// fader with its meter, headphone cue and crossfader assignment. Reads the store and calls its
// setters, which send the parameters. Page script thread.
import { appStore } from "../../store/appStore";
import { Fader } from "../controls/Fader";
import { Knob } from "../controls/Knob";
import { deckAccent, deckLetter } from "../deck/deckMath";
import { eqValueText, filterValueText } from "./mixerMath";
import { VuMeter } from "./VuMeter";

export interface ChannelStripProps {
  deckIndex: number;
  compact?: boolean;
}

const MODERN_EQ = [
  { key: "eqHigh", label: "VOX", accent: "#A855F7", script: "eq_high" },
  { key: "eqMid", label: "MEL", accent: "#00E5FF", script: "eq_mid" },
  { key: "eqLow", label: "BASS", accent: "#F59E0B", script: "eq_low" },
] as const;
const CLASSIC_EQ = [
  { key: "eqHigh", label: "HI", script: "eq_high" },
  { key: "eqMid", label: "MID", script: "eq_mid" },
  { key: "eqLow", label: "LOW", script: "eq_low" },
] as const;

export function ChannelStrip({ deckIndex, compact = false }: ChannelStripProps) {
  const deck = deckIndex;
  const controls = appStore((s) => s.deckControls[deck]);
  const setDeckControl = appStore((s) => s.setDeckControl);
  if (!controls) return null;
  const colour = deckAccent(deck);
  const n = deck + 1;
  const knobSize = compact ? 26 : 30;
  const faderLength = compact ? 74 : 84;
  const modern = controls.modernEq;
  const eqKnobs = modern
    ? MODERN_EQ.map((k) => ({ key: k.key, label: k.label, accent: k.accent as string, script: k.script }))
    : CLASSIC_EQ.map((k) => ({ key: k.key, label: k.label, accent: colour, script: k.script }));

  return (
    <div className="flex min-w-0 flex-col gap-1 rounded bg-(--bg-mixer-strip) p-1" data-testid={`strip-${deck}`}>
      <div className="flex items-center justify-between gap-1">
        <span className="font-title rounded px-1 text-[10px] font-bold" style={{ color: colour, background: `${colour}24` }}>
          CH {deckLetter(deck)}
        </span>
        <button
          type="button"
          title="Toggle LR4 Isolator vs ModernEQ Stems"
          className="rounded border border-(--border-subtle) px-1 text-[8px] font-bold text-(--text-secondary)"
          style={modern ? { color: "#A855F7", borderColor: "#A855F7" } : undefined}
          onClick={() => setDeckControl(deck, "modernEq", !modern)}
        >
          {modern ? "MOD" : "LR4"}
        </button>
      </div>
      <div className="flex items-start justify-between gap-1">
        <div className="grid grid-cols-2 gap-x-0.5 gap-y-1">
          {eqKnobs.map((k) => (
            <Knob
              key={k.key}
              label={k.label}
              value={controls[k.key]}
              defaultValue={0.5}
              accentColor={k.accent}
              size={knobSize}
              midiScript={`deck ${n} ${k.script}`}
              formatValue={eqValueText}
              onChange={(v) => setDeckControl(deck, k.key, v)}
            />
          ))}
          <Knob
            label="FLT"
            value={controls.filter}
            bipolar
            defaultValue={0}
            accentColor="#22C55E"
            size={knobSize}
            midiScript={`deck ${n} filter`}
            formatValue={filterValueText}
            onChange={(v) => setDeckControl(deck, "filter", v)}
          />
        </div>
        <div className="flex items-start gap-0.5">
          <Fader value={controls.fader} defaultValue={1} accentColor={colour} lengthPx={faderLength} midiScript={`deck ${n} fader`} onChange={(v) => setDeckControl(deck, "fader", v)} />
          <VuMeter deckIndex={deck} heightPx={faderLength} />
        </div>
      </div>
      <div className="flex items-center justify-between gap-0.5">
        <button
          type="button"
          title="Headphone PFL Cue"
          className="rounded border border-(--border-subtle) px-1 text-[9px] font-bold text-(--text-secondary)"
          style={controls.pflCue ? { color: "#F59E0B", borderColor: "#F59E0B", background: "#F59E0B22" } : undefined}
          onClick={() => setDeckControl(deck, "pflCue", !controls.pflCue)}
        >
          CUE
        </button>
        <div className="flex gap-px">
          {(
            [
              ["A", 0],
              ["-", 1],
              ["B", 2],
            ] as const
          ).map(([label, value]) => (
            <button
              key={label}
              type="button"
              className="w-[16px] rounded-sm text-[9px] font-bold"
              style={controls.xfAssign === value ? { background: "#4338CA", color: "#F8FAFC" } : { background: "#0A0A16", color: "#64748B" }}
              onClick={() => setDeckControl(deck, "xfAssign", value)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
