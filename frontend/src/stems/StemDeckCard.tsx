// One deck's card in the stems studio: title, stems badge, tempo, time left and PLAY, the zoomed
// waveform, five stem columns (level, gain fader, MUTE, SOLO) and the preset row. Reads the store;
// page script thread.
import { DeckFlags } from "../decode/telemetry";
import { togglePlay } from "../components/deck/deckActions";
import { deckAccent, deckLetter, STEMS, tempoLabel } from "../components/deck/deckMath";
import { Fader } from "../components/controls/Fader";
import { DeckKey } from "../components/deck/DeckKey";
import { appStore } from "../store/appStore";
import { DeckWaveform } from "../waveform/DeckWaveform";
import { currentMutes, resetStemDeck, setStemGain, setStemMutes } from "./stemActions";
import { allAudible, isSoloed, MUTED_STEM_COLOUR, presetMutes, remainingClock, soloMutes, STEM_GAIN_MAX, STEM_PRESETS, stemBarPercent, unityGains } from "./stemMixing";

const BAR_PX = 150;

function StemColumn({ deck, stem, gain, mutes, vuRms }: { deck: number; stem: number; gain: number; mutes: readonly boolean[]; vuRms: number }) {
  const info = STEMS[stem]!;
  const muted = mutes[stem] ?? false;
  const soloed = isSoloed(mutes, stem);
  const toggleMute = () => {
    const next = currentMutes(deck);
    next[stem] = !next[stem];
    setStemMutes(deck, next);
  };
  return (
    <div
      className="flex min-w-0 flex-1 flex-col items-center gap-1 rounded border px-1 py-1.5"
      style={muted ? { borderColor: "#1E1E38", background: "#090913" } : { borderColor: "var(--border-subtle)", background: "var(--bg-card-elevated)" }}
      data-testid={`stem-${deck}-${stem}`}
    >
      <span className="text-[10px] font-bold tracking-wide" style={{ color: muted ? MUTED_STEM_COLOUR : info.colour }}>
        {info.name}
      </span>
      <span className="font-num text-[10px] text-(--text-secondary)" data-testid={`stem-level-${deck}-${stem}`}>
        {muted ? "MUTE" : `${Math.round(gain * 100)}%`}
      </span>
      <div className="flex items-end gap-1.5">
        <div className="relative w-2 overflow-hidden rounded-sm bg-(--bg-input-well)" style={{ height: BAR_PX }}>
          <div
            className="absolute bottom-0 left-0 right-0 rounded-sm"
            style={{ height: `${stemBarPercent(vuRms, gain, muted)}%`, background: info.colour, opacity: muted ? 0.15 : 0.9 }}
          />
        </div>
        <Fader value={gain} min={0} max={STEM_GAIN_MAX} defaultValue={1} lengthPx={BAR_PX} accentColor={info.colour} onChange={(value) => setStemGain(deck, stem, value)} />
      </div>
      <button
        type="button"
        className="h-5 w-full rounded border text-[9px] font-bold"
        style={muted ? { color: "#EF4444", borderColor: "#EF4444", background: "#EF444422" } : { color: "var(--text-secondary)", borderColor: "var(--border-subtle)" }}
        aria-label={`${muted ? "MUTED" : "MUTE"} ${info.name} deck ${deckLetter(deck)}`}
        onClick={toggleMute}
      >
        {muted ? "MUTED" : "MUTE"}
      </button>
      <button
        type="button"
        className="h-5 w-full rounded border text-[9px] font-bold"
        style={soloed ? { color: "#F59E0B", borderColor: "#F59E0B", background: "#F59E0B22" } : { color: "var(--text-secondary)", borderColor: "var(--border-subtle)" }}
        aria-label={`SOLO ${info.name} deck ${deckLetter(deck)}`}
        aria-pressed={soloed}
        onClick={() => setStemMutes(deck, soloMutes(currentMutes(deck), stem))}
      >
        SOLO
      </button>
    </div>
  );
}

export function StemDeckCard({ deck }: { deck: 0 | 1 }) {
  const accent = deckAccent(deck);
  const track = appStore((s) => s.loadedTracks[deck] ?? null);
  const waveform = appStore((s) => s.waveforms[deck] ?? null);
  const controls = appStore((s) => s.deckControls[deck]);
  const snapshot = appStore((s) => s.uiTelemetry.decks[deck]);
  const flags = snapshot?.flags ?? 0;
  const playing = (flags & DeckFlags.PLAYING) !== 0;
  const stemsReady = (flags & DeckFlags.STEMS_READY) !== 0;
  const aiStems = (flags & DeckFlags.STEMS_AI_MODEL) !== 0;
  const mutes = controls?.stemMutes ?? allAudible();
  const gains = controls?.stemGains ?? unityGains();
  const vuRms = snapshot?.vuRms ?? 0;

  return (
    <section
      className="flex min-w-0 flex-1 flex-col gap-1.5 rounded-md border bg-(--bg-deck-panel) p-2"
      style={{ borderColor: playing ? `${accent}99` : "var(--border-subtle)" }}
      data-testid={`stem-deck-${deck}`}
    >
      <div className="flex items-center gap-2">
        <span className="shrink-0 rounded px-1.5 py-0.5 text-[10px] font-bold text-[#080811]" style={{ background: accent }}>
          DECK {deckLetter(deck)}
        </span>
        <div className="flex min-w-0 flex-1 flex-col leading-tight">
          <span className="truncate text-[12px] font-semibold text-(--text-primary)" data-testid={`stem-title-${deck}`}>
            {track?.title || "Load a track below to mix Stems"}
          </span>
          <span className="truncate text-[10px] text-(--text-secondary)">{track?.artist || "Empty Deck"}</span>
        </div>
        {stemsReady && (
          <span
            className="shrink-0 rounded border px-1 text-[9px] font-bold"
            style={aiStems ? { color: "#00E5FF", borderColor: "#00E5FF" } : { color: "#F59E0B", borderColor: "#F59E0B" }}
          >
            {aiStems ? "HTDemucs AI Stems" : "Built-In 5-Stem"}
          </span>
        )}
        <span className="font-num shrink-0 rounded bg-(--bg-input-well) px-1.5 py-0.5 text-[10px] text-(--text-primary)" data-testid={`stem-tempo-${deck}`}>
          {tempoLabel(snapshot?.pitchRatio, track)} BPM
        </span>
        <DeckKey track={track} keyShift={controls?.keyShift ?? 0} className="font-num flex shrink-0 items-baseline gap-0.5 text-[11px] font-bold text-[#22C55E]" testId={`stem-key-${deck}`} />
        <span className="font-num shrink-0 text-[11px] text-(--text-secondary)">
          {remainingClock(snapshot?.playheadFrame ?? 0, track?.sample_rate, track?.duration_sec, snapshot?.totalFrames ?? 0)}
        </span>
        <button
          type="button"
          disabled={!track}
          className="h-6 shrink-0 rounded border px-2 text-[10px] font-bold disabled:opacity-35"
          style={playing ? { color: "#F59E0B", borderColor: "#F59E0B" } : { color: "#22C55E", borderColor: "#22C55E" }}
          aria-label={`${playing ? "PAUSE" : "PLAY"} deck ${deckLetter(deck)}`}
          onClick={() => togglePlay(deck)}
        >
          {playing ? "PAUSE" : "PLAY"}
        </button>
      </div>
      <DeckWaveform deckIndex={deck} accentColor={accent} track={track} waveform={waveform} />
      <div className="flex gap-1">
        {STEMS.map((stem, i) => (
          <StemColumn key={stem.name} deck={deck} stem={i} gain={gains[i] ?? 1} mutes={mutes} vuRms={vuRms} />
        ))}
      </div>
      <div className="flex gap-1">
        {STEM_PRESETS.map((preset) => (
          <button
            key={preset.label}
            type="button"
            className="h-6 min-w-0 flex-1 truncate rounded border border-(--border-subtle) bg-(--bg-card-elevated) px-1 text-[9.5px] font-bold text-(--text-secondary) hover:border-[#4338CA]"
            aria-label={`${preset.label} deck ${deckLetter(deck)}`}
            onClick={() => setStemMutes(deck, presetMutes(preset.audible))}
          >
            {preset.label}
          </button>
        ))}
        <button
          type="button"
          className="h-6 shrink-0 rounded border border-(--border-subtle) px-2 text-[9.5px] font-bold text-(--text-secondary) hover:border-[#4338CA]"
          aria-label={`Reset deck ${deckLetter(deck)}`}
          onClick={() => resetStemDeck(deck)}
        >
          Reset
        </button>
      </div>
    </section>
  );
}
