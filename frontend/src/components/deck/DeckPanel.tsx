// One deck's strip: header with title, key, tempo and time left; transport, loops, beat jump and
// pitch; the performance pads (full form) or four hot cue buttons (compact form); and the
// overview waveform. Accepts tracks dragged from the library. Page script thread.
import { sendQuietly } from "../../store/storeContext";
import { useState, type DragEvent, type ReactNode } from "react";
import { backendApi } from "../../backend/pageBackend";
import { DeckFlags } from "../../decode/telemetry";
import { appStore } from "../../store/appStore";
import { DeckWaveform } from "../../waveform/DeckWaveform";
import { Fader } from "../controls/Fader";
import { JogWheel } from "../controls/JogWheel";
import { cueInSlot, cuePress, cueRelease, jumpToCue, togglePlay } from "./deckActions";
import {
  beatCountLabel,
  deckAccent,
  deckLetter,
  loopButtonLabel,
  loopLengthBeats,
  nextPitchRange,
  pitchPercentLabel,
  pitchRangeLabel,
  remainingLabel,
  tempoLabel,
} from "./deckMath";
import { DeckKey } from "./DeckKey";
import { PerformancePads } from "./PerformancePads";
import { usePitchThumb } from "./pitchThumb";
import { shownColour } from "../../common/colour";

export const TRACK_DRAG_TYPE = "text/quorvane-track-id";

export interface DeckPanelProps {
  deckIndex: number;
  compact?: boolean;
}

function Btn({ children, lit, litColour, onClick, onDown, onUp, title, className = "", testId }: {
  children: ReactNode;
  lit?: boolean;
  litColour?: string;
  onClick?: () => void;
  onDown?: () => void;
  onUp?: () => void;
  title?: string;
  className?: string;
  testId?: string;
}) {
  const style = lit && litColour ? { background: `${litColour}33`, borderColor: litColour, color: litColour } : undefined;
  return (
    <button
      type="button"
      title={title}
      aria-pressed={lit === undefined ? undefined : lit}
      data-testid={testId}
      className={`h-[22px] rounded border border-(--border-subtle) bg-(--bg-card-elevated) px-1 text-[10px] font-bold text-(--text-secondary) whitespace-nowrap hover:border-[#4338CA] ${className}`}
      style={style}
      onClick={onClick}
      onPointerDown={onDown}
      onPointerUp={onUp}
      onPointerCancel={onUp}
    >
      {children}
    </button>
  );
}

export function DeckPanel({ deckIndex, compact = false }: DeckPanelProps) {
  const deck = deckIndex;
  const accent = deckAccent(deck);
  const track = appStore((s) => s.loadedTracks[deck] ?? null);
  const waveform = appStore((s) => s.waveforms[deck] ?? null);
  const controls = appStore((s) => s.deckControls[deck]);
  const snapshot = appStore((s) => s.uiTelemetry.decks[deck]);
  const setDeckControl = appStore((s) => s.setDeckControl);
  const [dragOver, setDragOver] = useState(false);

  const flags = snapshot?.flags ?? 0;
  const playing = (flags & DeckFlags.PLAYING) !== 0;
  // SYNC asked for is lit only while it holds; otherwise the button says why it does not.
  const syncAsked = (flags & DeckFlags.SYNC) !== 0;
  const syncBlocked = !syncAsked
    ? null
    : (flags & DeckFlags.SYNC_NO_BEAT) !== 0
      ? "Sync is on, but this track has no beat to sync: it keeps its pitch"
      : (flags & DeckFlags.SYNC_OUT_OF_RANGE) !== 0
        ? "Sync is on, but the pitch range cannot reach the master's tempo: widen the range"
        : null;
  const synced = syncAsked && syncBlocked === null;
  const master = (flags & DeckFlags.MASTER) !== 0;
  const looping = (flags & DeckFlags.LOOP_ACTIVE) !== 0;
  const stemsReady = (flags & DeckFlags.STEMS_READY) !== 0;
  const aiStems = (flags & DeckFlags.STEMS_AI_MODEL) !== 0;
  const loopBeats = looping ? loopLengthBeats(snapshot, track) : null;
  // The program's key shift, whoever set it (a pad, a controller, a script), on the measured key.
  const keyShift = controls?.keyShift ?? 0;
  const pitchSlider = controls?.pitchSlider ?? 0;
  const pitchRange = controls?.pitchRange ?? 0.08;
  const engineRatio = snapshot?.pitchRatio ?? 1;
  const pitchThumb = usePitchThumb(engineRatio, pitchSlider, pitchRange);

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    if (!event.dataTransfer.types.includes(TRACK_DRAG_TYPE)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    setDragOver(true);
  };
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    setDragOver(false);
    if (!event.dataTransfer.types.includes(TRACK_DRAG_TYPE)) return;
    event.preventDefault();
    const id = Number(event.dataTransfer.getData(TRACK_DRAG_TYPE));
    if (!Number.isFinite(id) || !(id > 0)) return;
    const found = appStore.getState().tracks.find((t) => t.id === id);
    if (found) sendQuietly(appStore.getState().loadTrackToDeck(deck, found));
  };

  const title = dragOver ? "Drop Song to Load Here" : (track?.title ?? "Click A / B Below or Drag Song");
  const borderColour = dragOver ? "#00E5FF" : playing ? `${accent}88` : "#262645";

  // Sticky: when a short window (the FX panel open, the video panel below) makes the deck area
  // scroll, the deck's letter, title, key, tempo and time stay in view.
  const header = (
    <div className="sticky top-0 z-[5] -mx-1.5 -mt-1.5 flex items-center gap-2 rounded-t-md bg-(--bg-deck-panel) px-1.5 pt-1.5 pb-0.5">
      <div className="font-title flex h-7 w-7 shrink-0 items-center justify-center rounded text-[15px] font-bold text-[#080811]" style={{ background: accent }}>
        {deckLetter(deck)}
      </div>
      <div className="min-w-0 flex-1 leading-tight">
        {/* A track's title is cut with its whole text as the tooltip; the empty deck's hint wraps. */}
        <div className={`text-[12px] font-semibold text-(--text-primary) ${track && !dragOver ? "truncate" : ""}`} title={track?.title} data-testid={`deck-title-${deck}`}>
          {title}
        </div>
        <div className="flex items-center gap-1.5 truncate text-[10px] text-(--text-secondary)">
          <span className="truncate">{track ? track.artist : "Empty Deck"}</span>
          {stemsReady && (
            <span className="rounded px-1 text-[8px] font-bold" style={aiStems ? { color: "#00E5FF", background: "#00E5FF22" } : { color: "#F59E0B", background: "#F59E0B22" }}>
              {aiStems ? "AI" : "Stems"}
            </span>
          )}
        </div>
      </div>
      <DeckKey track={track ?? null} keyShift={keyShift} className="font-num flex shrink-0 items-baseline gap-0.5 text-[11px] font-bold text-[#22C55E]" testId={`key-${deck}`} />
      <div className="font-num shrink-0 text-right leading-tight">
        <div className="text-[13px] font-bold text-(--text-primary)" data-testid={`tempo-${deck}`}>{tempoLabel(engineRatio, track)}</div>
        <div className="text-[9px] text-(--text-secondary)" data-testid={`pitch-${deck}`}>{pitchPercentLabel(engineRatio)}</div>
      </div>
      <div className="font-num w-[62px] shrink-0 text-right text-[12px] text-(--text-primary)">
        {remainingLabel(snapshot?.playheadFrame ?? 0, track?.sample_rate, track?.duration_sec, snapshot?.totalFrames ?? 0)}
      </div>
    </div>
  );

  const cue = (
    <Btn testId={`cue-${deck}`} onDown={() => cuePress(deck)} onUp={() => cueRelease(deck)} className="!text-[#F97316]">
      CUE
    </Btn>
  );
  const play = (
    <Btn testId={`play-${deck}`} lit={playing} litColour="#22C55E" onClick={() => togglePlay(deck)}>
      {compact ? (playing ? "PAUSE" : "PLAY") : playing ? "II" : "▶"}
    </Btn>
  );
  const sync = (
    <Btn
      testId={`sync-${deck}`}
      lit={synced}
      litColour="#06B6D4"
      title={syncBlocked ?? undefined}
      className={syncBlocked !== null ? "!border-[#F59E0B] !text-[#F59E0B]" : ""}
      onClick={() => sendQuietly(backendApi.triggerSyncSnap(deck))}
    >
      {syncBlocked !== null ? "SYNC ✕" : "SYNC"}
    </Btn>
  );
  const mst = (
    <Btn lit={master} litColour="#F59E0B" onClick={() => sendQuietly(backendApi.setMasterDeck(deck))}>
      MST
    </Btn>
  );

  const shell = (body: ReactNode) => (
    <div
      className="flex min-w-0 flex-col gap-1.5 rounded-md border bg-(--bg-deck-panel) p-1.5"
      style={{ borderColor: borderColour, boxShadow: dragOver ? "0 0 12px #00E5FF88" : undefined }}
      data-testid={`deck-${deck}`}
      onDragOver={onDragOver}
      onDragLeave={() => setDragOver(false)}
      onDrop={onDrop}
    >
      {header}
      {body}
    </div>
  );

  if (compact) {
    return shell(
      <>
        <div className="flex flex-wrap items-center gap-1">
          {cue}
          {play}
          {sync}
          {[0, 1, 2, 3].map((slot) => {
            const hot = cueInSlot(track, slot);
            const colour = shownColour(hot?.color_hex, accent);
            return (
              <button
                key={slot}
                type="button"
                title={hot ? hot.label : `Cue ${slot + 1}`}
                className="h-[22px] w-[22px] rounded border text-[10px] font-bold"
                style={hot ? { background: `${colour}26`, borderColor: colour, color: colour } : { background: "#1E1E38", borderColor: "#262645", color: "#64748B" }}
                onClick={() => hot && jumpToCue(deck, hot)}
              >
                {slot + 1}
              </button>
            );
          })}
          <Btn testId={`loop-${deck}`} lit={looping} litColour="#06B6D4" onClick={() => sendQuietly(backendApi.deckAutoLoop(deck, 4))}>
            {`${beatCountLabel(loopBeats ?? 4)}B`}
          </Btn>
          {mst}
        </div>
        <DeckWaveform deckIndex={deck} accentColor={accent} track={track} waveform={waveform} />
      </>,
    );
  }

  return shell(
    <>
      <div className="flex min-w-0 gap-2">
        <div className="flex shrink-0 flex-col items-center gap-1">
          <JogWheel deckIndex={deck} accentColor={accent} sizePx={84} />
          <div className="flex gap-1">
            {cue}
            {play}
            {sync}
          </div>
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <PerformancePads deckIndex={deck} accentColor={accent} track={track} loopBeats={loopBeats} />
          <div className="flex items-center justify-between gap-1">
            <div className="flex gap-1">
              <Btn lit={looping} litColour="#06B6D4" onClick={() => sendQuietly(backendApi.deckLoopScale(deck, 0.5))}>
                /2
              </Btn>
              <Btn testId={`loop-${deck}`} lit={looping} litColour="#06B6D4" onClick={() => sendQuietly(backendApi.deckAutoLoop(deck, 4))}>
                {loopButtonLabel(loopBeats)}
              </Btn>
              <Btn onClick={() => sendQuietly(backendApi.deckLoopScale(deck, 2))}>x2</Btn>
            </div>
            <div className="flex gap-1">
              <Btn onClick={() => sendQuietly(backendApi.deckBeatJump(deck, -4))}>{"<<4"}</Btn>
              <Btn onClick={() => sendQuietly(backendApi.deckBeatJump(deck, 4))}>{"4>>"}</Btn>
            </div>
          </div>
        </div>
        <div className="flex shrink-0 gap-1">
          <div className="flex w-[44px] flex-col gap-1">
            <Btn title="Master Tempo / Key-Lock" lit={controls?.keyLock ?? true} litColour="#6366F1" onClick={() => setDeckControl(deck, "keyLock", !(controls?.keyLock ?? true))}>
              KEY
            </Btn>
            <Btn
              testId={`range-${deck}`}
              className="!px-0.5"
              onClick={() => {
                pitchThumb.ownChange();
                setDeckControl(deck, "pitchRange", nextPitchRange(pitchRange));
              }}
            >
              {pitchRangeLabel(pitchRange)}
            </Btn>
            <Btn lit={controls?.slipMode ?? false} litColour="#F43F5E" onClick={() => setDeckControl(deck, "slipMode", !(controls?.slipMode ?? false))}>
              SLIP
            </Btn>
            {mst}
          </div>
          <div onPointerDown={pitchThumb.holdStart} onPointerUp={pitchThumb.holdEnd} onPointerCancel={pitchThumb.holdEnd} onLostPointerCapture={pitchThumb.holdEnd}>
            <Fader
              label="PITCH"
              value={pitchThumb.value}
              min={-1}
              max={1}
              defaultValue={0}
              inverted
              lengthPx={92}
              accentColor={accent}
              onChange={(v) => {
                pitchThumb.ownChange();
                setDeckControl(deck, "pitchSlider", v);
              }}
            />
          </div>
        </div>
      </div>
      <DeckWaveform deckIndex={deck} accentColor={accent} track={track} waveform={waveform} />
    </>,
  );
}
