// The performer's view of the stage output (layout "video"): preset buttons, the stage window's
// on/off button and a preview of the visualiser; the followed deck (automatic or by hand), the
// lyric and banner switches, and that deck's lyrics. Reads the store; page script thread.
import { useCallback, useEffect, useRef, useState } from "react";
import { backendApi } from "../backend/pageBackend";
import { appStore, liveTelemetry } from "../store/appStore";
import { DECK_LETTERS, sendQuietly } from "../store/storeContext";
import { inDesktopWindow, openStagePage } from "../shell/windowKind";
import { StageLyrics } from "./StageLyrics";
import { stageSourceDeckOf } from "./stagePublisher";
import { StageVisualizer } from "./StageVisualizer";
import { buildStageState, DEFAULT_STAGE_SAMPLE_RATE, pickStageSourceDeck, STAGE_PRESET_NAMES, stageDeckLetter } from "./stageState";

const HAND_PINK = "#FF2A85";
const AUTO_PINK = "#FF2A8555";

function ToggleButton({ label, lit, colour, title, onClick }: { label: string; lit: boolean; colour: string; title?: string; onClick: () => void }) {
  return (
    <button
      type="button"
      title={title}
      aria-pressed={lit}
      className="h-6 min-w-7 rounded border px-1.5 text-[10px] font-bold"
      style={lit ? { color: "#F8FAFC", borderColor: colour, background: colour } : { color: "#94A3B8", borderColor: "#262645", background: "#0A0A16" }}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

export function VideoPanel() {
  const api = backendApi;
  const preset = appStore((s) => s.stagePreset);
  const deckMode = appStore((s) => s.stageDeckMode);
  const showLyrics = appStore((s) => s.stageShowLyrics);
  const showBanner = appStore((s) => s.stageShowBanner);
  const sourceDeck = appStore(stageSourceDeckOf);
  const autoDeck = appStore((s) => pickStageSourceDeck("auto", s.loadedTracks, s.uiTelemetry, s.crossfaderPos, s.deckControls));
  const track = appStore((s) => s.loadedTracks[sourceDeck] ?? null);
  const lines = appStore((s) => s.lyrics[sourceDeck]);
  const deckSnapshot = appStore((s) => s.uiTelemetry.decks[sourceDeck]);
  const [stageOpen, setStageOpen] = useState(false);
  const browserStage = useRef<Window | null>(null);
  const a = appStore.getState();
  const closeBrowserStage = useCallback(() => {
    browserStage.current?.close();
    browserStage.current = null;
  }, []);

  useEffect(() => {
    let ended = false;
    let stop: (() => void) | null = null;
    api.isStageWindowOpen().then((open) => !ended && setStageOpen(open), () => undefined);
    api
      .subscribeStageClosed(() => {
        setStageOpen(false);
        closeBrowserStage();
      })
      .then(
        (unsubscribe) => (ended ? unsubscribe() : (stop = unsubscribe)),
        () => undefined,
      );
    return () => {
      ended = true;
      stop?.();
    };
  }, [api, closeBrowserStage]);

  const positionSec = (deckSnapshot?.playheadFrame ?? 0) / (track?.sample_rate || DEFAULT_STAGE_SAMPLE_RATE);
  const effectiveBpm = deckSnapshot?.effectiveBpm ?? 0;

  const stageOut = async () => {
    const state = appStore.getState();
    await api
      .emitStageState(
        buildStageState({
          preset: state.stagePreset,
          sourceDeck,
          showLyrics: state.stageShowLyrics,
          showBanner: state.stageShowBanner,
          track,
          keyShift: state.deckControls[sourceDeck]?.keyShift ?? 0,
          deckLyrics: state.lyrics[sourceDeck],
          effectiveBpm,
          sampleRate: track?.sample_rate || DEFAULT_STAGE_SAMPLE_RATE,
        }),
      )
      .catch(() => undefined);
    if (!api.isNativeShell) {
      openStagePage();
      setStageOpen(true);
      return;
    }
    // In a browser (the program headless) the program's stage window is only its record, so the
    // page opens the stage page itself; it does so before waiting, while the click still allows a
    // new window, and closes it again when the program answers that the stage is now closed.
    const inBrowser = !inDesktopWindow();
    if (inBrowser && !stageOpen && browserStage.current === null) browserStage.current = openStagePage();
    let open = false;
    try {
      open = await api.toggleStageWindow();
    } finally {
      if (inBrowser && !open) closeBrowserStage();
    }
    setStageOpen(open);
  };

  return (
    // Between the decks and the song list it takes what room there is, its visualiser from 170 px
    // down to 90 px; below that the deck area scrolls rather than squeeze it further.
    <div className="flex min-h-[170px] flex-1 gap-1.5 px-1.5 pb-1.5" data-testid="video-panel">
      <section className="flex min-w-0 flex-1 flex-col gap-1.5 rounded border border-(--border-subtle) bg-(--bg-deck-panel) p-2">
        <div className="flex flex-wrap items-center gap-1.5">
          <span className="mr-auto text-[10px] font-bold tracking-wide text-(--text-secondary)">LIVE VIDEO &amp; SHADER VISUALIZER</span>
          {STAGE_PRESET_NAMES.map((name, id) => (
            <ToggleButton key={name} label={name} lit={preset === id} colour="#4338CA" onClick={() => a.setStagePreset(id)} />
          ))}
          <button
            type="button"
            title="Pop out Live Projector / TV Stage Window (drag to external screen & press F11 for fullscreen)"
            className="h-6 rounded border px-2 text-[10px] font-bold"
            style={stageOpen ? { color: "#22C55E", borderColor: "#22C55E", background: "#22C55E22" } : { color: "#F8FAFC", borderColor: "#4338CA", background: "#4338CA44" }}
            onClick={() => sendQuietly(stageOut())}
            data-testid="stage-out"
          >
            {stageOpen ? "STAGE OUT: LIVE" : "STAGE OUT"}
          </button>
        </div>
        <StageVisualizer live={liveTelemetry} deck={sourceDeck} preset={preset} className="min-h-[90px] w-full flex-1 basis-[170px] rounded bg-[#080811]" testId="video-preview" />
        <div className="flex items-baseline justify-between gap-2 text-[11px]">
          <span className="truncate text-(--text-primary)" data-testid="video-caption">
            {track ? <><bdi>{track.artist}</bdi> — <bdi>{track.title}</bdi></> : "No Track Loaded on Selected Video Deck"}
          </span>
          <span className="font-num shrink-0 font-bold text-[#00E5FF]">{effectiveBpm.toFixed(1)} BPM</span>
        </div>
      </section>

      <section className="flex w-[44%] min-w-0 flex-col gap-1.5 rounded border border-(--border-subtle) bg-(--bg-deck-panel) p-2">
        <div className="flex flex-wrap items-center gap-1">
          <span className="mr-auto text-[10px] font-bold tracking-wide text-(--text-secondary)">KARAOKE LYRICS (.LRC)</span>
          <ToggleButton
            label="AUTO"
            lit={deckMode === "auto"}
            colour="#0E7490"
            title="Automatically follow whichever deck is currently playing"
            onClick={() => a.setStageDeckMode("auto")}
          />
          {DECK_LETTERS.map((letter, deck) => {
            const chosen = deckMode === String(deck);
            const followed = deckMode === "auto" && autoDeck === deck;
            return (
              <ToggleButton
                key={letter}
                label={letter}
                lit={chosen || followed}
                colour={chosen ? HAND_PINK : AUTO_PINK}
                onClick={() => a.setStageDeckMode(String(deck))}
              />
            );
          })}
          <ToggleButton label="LRC" lit={showLyrics} colour="#4338CA" title="Toggle Lyrics on Stage Out" onClick={() => a.setStageShowLyrics(!showLyrics)} />
          <ToggleButton label="INFO" lit={showBanner} colour="#4338CA" title="Toggle Now Playing Banner on Stage Out" onClick={() => a.setStageShowBanner(!showBanner)} />
        </div>
        <div className="flex min-h-[90px] flex-1 basis-[150px] items-center justify-center overflow-hidden rounded bg-[#080811] p-2" data-testid="video-lyrics">
          {lines && lines.length > 0 ? (
            <StageLyrics lines={lines} positionSec={positionSec} large={false} />
          ) : (
            <span className="text-center text-[11px] text-(--text-muted)">No synchronized .lrc lyrics found for Deck {stageDeckLetter(sourceDeck)}.</span>
          )}
        </div>
        <div className="flex items-baseline justify-between gap-2 text-[9.5px] text-(--text-muted)">
          <span className="truncate">Tip: Enable ModernEQ / Vocal Stem Mute for instant Instrumental Karaoke.</span>
          <span className="font-num shrink-0 text-(--text-secondary)" data-testid="video-position">{positionSec.toFixed(1)}s</span>
        </div>
      </section>
    </div>
  );
}
