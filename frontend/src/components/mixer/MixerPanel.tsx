// The mixer between the decks: channel strips (A | MSTR | B, or C A | MSTR | B D in the four-deck
// layout), the master column, the sandbox banner and the crossfader with its curve and smart
// modes. Sends nothing at start; every control goes through a store setter. Page script thread.
import { appStore } from "../../store/appStore";
import { Fader } from "../controls/Fader";
import { Knob } from "../controls/Knob";
import { ChannelStrip } from "./ChannelStrip";
import { CURVE_BUTTONS, namedCurve, percentText, SMART_XF_BUTTONS } from "./mixerMath";
import { VuMeter } from "./VuMeter";

function SmallButton({ label, lit, colour = "#00E5FF", title, onClick }: { label: string; lit: boolean; colour?: string; title?: string; onClick: () => void }) {
  return (
    <button
      type="button"
      title={title}
      aria-pressed={lit}
      className="rounded-sm border px-1 py-px text-[8.5px] font-bold whitespace-nowrap"
      style={lit ? { color: colour, borderColor: colour, background: `${colour}22` } : { color: "#94A3B8", borderColor: "#262645", background: "#0A0A16" }}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

function MasterColumn() {
  const masterVolume = appStore((s) => s.masterVolume);
  const headphoneMix = appStore((s) => s.headphoneMix);
  const splitCue = appStore((s) => s.splitCue);
  const grDb = appStore((s) => s.uiTelemetry.masterLimiterGrDb);
  const setMasterVolume = appStore((s) => s.setMasterVolume);
  const setHeadphoneMix = appStore((s) => s.setHeadphoneMix);
  const toggleSplitCue = appStore((s) => s.toggleSplitCue);
  return (
    <div className="flex w-[58px] shrink-0 flex-col items-center gap-1 rounded bg-(--bg-mixer-strip) px-0.5 py-1" data-testid="master-column">
      <span className="font-title text-[10px] font-bold text-(--text-primary)">MSTR</span>
      <Knob label="OUT" value={masterVolume} defaultValue={0.85} accentColor="#00E5FF" size={28} midiScript="master_volume" formatValue={percentText} onChange={setMasterVolume} />
      <VuMeter heightPx={44} />
      <span className="font-num text-[8.5px]" style={{ color: grDb < -0.5 ? "#F59E0B" : "#64748B" }} title="Look-Ahead -0.1dBFS Limiter Gain Reduction">
        GR {grDb.toFixed(1)}
      </span>
      <Knob label="HP MIX" value={headphoneMix} defaultValue={0.35} accentColor="#F59E0B" size={26} midiScript="headphone_mix" formatValue={percentText} onChange={setHeadphoneMix} />
      <SmallButton label="SPLIT" lit={splitCue} colour="#F59E0B" title="Split Cue: Left Ear = Cue Bus, Right Ear = Master Bus" onClick={toggleSplitCue} />
    </div>
  );
}

export function MixerPanel() {
  const fourDeck = appStore((s) => s.layout === "4-deck");
  const sandbox = appStore((s) => s.sandboxMode);
  const crossfader = appStore((s) => s.crossfaderPos);
  const curve = appStore((s) => s.crossfaderCurve);
  // The program's curve may be none of the named ones (its default is between SMOOTH and CLUB).
  const named = namedCurve(curve);
  const curveText = Number.isFinite(curve) ? curve.toFixed(2) : "—";
  const smart = appStore((s) => s.smartCrossfaderMode);
  const setCrossfader = appStore((s) => s.setCrossfader);
  const setCurve = appStore((s) => s.setCrossfaderCurve);
  const setSmart = appStore((s) => s.setSmartCrossfaderMode);

  return (
    <div className="flex shrink-0 flex-col gap-1 rounded-md border border-(--border-subtle) bg-(--bg-chassis) p-1" style={{ width: fourDeck ? 510 : 300 }} data-testid="mixer">
      <div className="flex gap-1">
        {fourDeck ? (
          <>
            <ChannelStrip deckIndex={2} compact />
            <ChannelStrip deckIndex={0} compact />
            <MasterColumn />
            <ChannelStrip deckIndex={1} compact />
            <ChannelStrip deckIndex={3} compact />
          </>
        ) : (
          <>
            <div className="min-w-0 flex-1">
              <ChannelStrip deckIndex={0} />
            </div>
            <MasterColumn />
            <div className="min-w-0 flex-1">
              <ChannelStrip deckIndex={1} />
            </div>
          </>
        )}
      </div>
      {sandbox && (
        <div className="rounded-sm bg-[#A855F722] px-1 py-0.5 text-center text-[9px] font-bold text-[#A855F7]">SANDBOX ACTIVE: AUDIENCE SNAPSHOT FROZEN</div>
      )}
      <div className="flex flex-col items-center gap-1 rounded bg-(--bg-mixer-strip) px-1 py-1">
        <div className="flex w-full items-center justify-between gap-1">
          <span className="font-title text-[11px] font-bold text-[#00E5FF]">A</span>
          <div className="flex items-center gap-1">
            <span className="text-[8px] font-bold text-(--text-muted)">CURVE</span>
            {CURVE_BUTTONS.map((b) => (
              <SmallButton key={b.label} label={b.label} lit={named === b.label} onClick={() => setCurve(b.value)} />
            ))}
            {named === null && (
              <span className="font-num rounded-sm border border-[#00E5FF66] px-1 py-px text-[8.5px] font-bold text-[#00E5FF]" title={`Crossfader curve ${curveText}: none of the named curves`} data-testid="curve-value">
                {curveText}
              </span>
            )}
          </div>
          <span className="font-title text-[11px] font-bold text-[#FF2A85]">B</span>
        </div>
        <Fader orientation="horizontal" value={crossfader} min={-1} max={1} defaultValue={0} lengthPx={fourDeck ? 386 : 228} midiScript="crossfader" onChange={setCrossfader} />
        <div className="flex items-center gap-1">
          <span className="text-[8px] font-bold text-(--text-muted)">SMART XF</span>
          {SMART_XF_BUTTONS.map((b) => (
            <SmallButton key={b.label} label={b.label} lit={smart === b.value} colour="#A855F7" title={b.tooltip} onClick={() => setSmart(b.value)} />
          ))}
        </div>
      </div>
    </div>
  );
}
