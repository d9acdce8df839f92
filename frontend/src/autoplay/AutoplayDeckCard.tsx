// The autoplay screen's two deck cards (deck A as "Deck 1", deck B as "Deck 2") and the crossfader
// card between them. Cards follow the store's telemetry copy and are drop targets for dragged
// rows and files. Page's script thread.
import { Crosshair, Pause, Play } from "lucide-react";
import { togglePlay } from "../components/deck/deckActions";
import { appStore } from "../store/appStore";
import { DeckWaveform } from "../waveform/DeckWaveform";
import { tempoText } from "../library/trackCells";
import { clockText, crossfaderZone, DECK_CARD_COLOURS, deckCardState, remainingText } from "./autoplayScreenLogic";
import { isolated } from "../common/bidi";

export function AutoplayDeckCard({ deck, dragTarget, onJump }: { deck: 0 | 1; dragTarget: boolean; onJump: (deck: 0 | 1) => void }) {
  const track = appStore((s) => s.loadedTracks[deck] ?? null);
  const waveform = appStore((s) => s.waveforms[deck] ?? null);
  const snapshot = appStore((s) => s.uiTelemetry.decks[deck]);
  const crossfaderPos = appStore((s) => s.crossfaderPos);
  const fadeTo = appStore((s) => s.autoplayFade?.to ?? null);
  const fadeBeforeEndSec = appStore((s) => s.autoplayFadeOutBeforeEndSec);
  const state = deckCardState({ deck, crossfaderPos, track, snapshot, fadeTo, fadeBeforeEndSec, dragTarget });
  const colour = DECK_CARD_COLOURS[deck];
  const n = deck + 1;
  const border = dragTarget ? "#00E5FF" : state.playing ? `${colour}99` : "#262645";

  return (
    <div
      className="flex min-w-0 flex-1 flex-col gap-1 rounded-lg border-2 bg-(--bg-deck-panel) p-2"
      style={{ borderColor: border, boxShadow: dragTarget ? "0 0 14px #00E5FF88" : undefined }}
      data-autoplay-card={deck}
      data-testid={`autoplay-card-${deck}`}
    >
      <div className="flex items-center gap-2">
        <span className="font-title text-[13px]" style={{ color: colour }}>
          DECK {n}
        </span>
        <span className="rounded px-1.5 text-[9.5px] leading-4 font-bold" style={{ background: `${state.badge.colour}26`, color: state.badge.colour }} data-testid={`autoplay-badge-${deck}`}>
          {state.badge.label}
        </span>
        <span className="ml-auto font-num text-[11px] text-(--text-secondary)" data-testid={`autoplay-share-${deck}`}>
          MIX {state.share}%
        </span>
        <span className="font-num text-[12px] font-bold" style={{ color: state.endingSoon ? "#F59E0B" : "#F8FAFC" }}>
          {remainingText(state.remainingSec)}
        </span>
      </div>
      <div className="flex items-center gap-2">
        <div className="min-w-0 flex-1">
          <div className="truncate text-[13px] font-semibold text-(--text-primary)">{track ? track.title : "Drag song here or use playlist below"}</div>
          <div className="truncate text-[10.5px] text-(--text-muted)">
            {track
              ? `${isolated(track.artist)} • ${tempoText(track.bpm)} BPM • ${clockText(state.positionSec)} / ${clockText(state.durationSec)}`
              : "Supports drag-and-drop from the Autoplay Playlist"}
          </div>
        </div>
        {track && (
          <button type="button" title={`Auto-scroll playlist to Deck ${n}'s current song`} aria-label={`Jump to Deck ${n}'s song`} className="h-7 w-7 shrink-0 rounded border border-(--border-subtle) text-(--text-secondary) hover:text-(--text-primary)" onClick={() => onJump(deck)}>
            <Crosshair className="mx-auto h-3.5 w-3.5" />
          </button>
        )}
        <button
          type="button"
          title={state.playing ? `Pause Deck ${n}` : `Play Deck ${n}`}
          aria-label={state.playing ? `Pause Deck ${n}` : `Play Deck ${n}`}
          disabled={!track}
          className="h-7 w-9 shrink-0 rounded text-[#080811] disabled:opacity-30"
          style={{ background: colour }}
          onClick={() => togglePlay(deck)}
        >
          {state.playing ? <Pause className="mx-auto h-4 w-4" /> : <Play className="mx-auto h-4 w-4" />}
        </button>
      </div>
      <DeckWaveform deckIndex={deck} accentColor={colour} track={track} waveform={waveform} />
      <div className="h-1 overflow-hidden rounded bg-(--bg-input-well)">
        <div className="h-full" style={{ width: `${state.progressPct}%`, background: colour }} />
      </div>
    </div>
  );
}

export function CrossfaderCard() {
  const pos = appStore((s) => s.crossfaderPos);
  return (
    <div className="flex w-[200px] shrink-0 flex-col justify-center gap-1 rounded-lg border border-(--border-subtle) bg-(--bg-deck-panel) px-3 py-2 text-center">
      <div className="text-[10px] font-bold tracking-wider text-(--text-secondary)">AUTO CROSSFADER</div>
      <div className="flex items-center justify-between text-[10px] font-bold">
        <span className="text-[#00E5FF]">DECK 1</span>
        <span className="text-(--text-primary)" data-testid="crossfader-zone">
          {crossfaderZone(pos)}
        </span>
        <span className="text-[#FF2A85]">DECK 2</span>
      </div>
      <input type="range" min={-1} max={1} step={0.01} value={pos} aria-label="Deck 1 to Deck 2 Crossfader" onChange={(event) => appStore.getState().setCrossfader(Number(event.target.value))} />
      <div className="text-[9.5px] leading-tight text-(--text-muted)">Drag rows onto Deck 1 / Deck 2 or right-click any song</div>
    </div>
  );
}
