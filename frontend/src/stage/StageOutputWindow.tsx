// The stage page shown to the audience (the program's stage window, or a second browser tab):
// the visualiser over the whole window, the followed deck's lyrics and the now-playing banner.
// It follows the main window's stage records and reads position, beat and levels from the
// telemetry itself. Page script thread of the stage window.
import { useEffect, useRef, useState } from "react";
import { backendApi } from "../backend/pageBackend";
import { StorageKeys } from "../backend/backendApi";
import { readStored } from "../backend/safeStorage";
import { newestEvery } from "../common/newestEvery";
import { defaultTelemetrySnapshot, type TelemetrySnapshot } from "../decode/telemetry";
import type { LiveTelemetry } from "../store/liveTelemetry";
import { inProgramStageWindow } from "../shell/windowKind";
import { sendQuietly } from "../store/storeContext";
import { StageLyrics } from "./StageLyrics";
import { StageVisualizer } from "./StageVisualizer";
import {
  DEFAULT_STAGE_BPM,
  DEFAULT_STAGE_SAMPLE_RATE,
  initialStageState,
  mergeStageState,
  stageDeckLetter,
  stagePillText,
  storedStageState,
  type StageStateRecord,
} from "./stageState";

const POSITION_INTERVAL_MS = 80;
const BACKGROUND =
  "radial-gradient(circle at 50% 45%, rgba(0,229,255,0.22) 0%, rgba(67,56,202,0.18) 38%, rgba(8,8,17,1) 82%)";

export function StageOutputWindow() {
  const api = backendApi;
  const [record, setRecord] = useState<StageStateRecord>(() => storedStageState(readStored(StorageKeys.STAGE_STATE)));
  const [fullscreen, setFullscreen] = useState(false);
  const [positionSec, setPositionSec] = useState(0);
  const [tempo, setTempo] = useState<number | null>(null);
  const live = useRef<LiveTelemetry>({ current: defaultTelemetrySnapshot() }).current;
  const recordRef = useRef(record);
  recordRef.current = record;

  useEffect(() => {
    let ended = false;
    const stops: (() => void)[] = [];
    const keep = (stop: () => void) => (ended ? stop() : stops.push(stop));
    const showPosition = newestEvery<TelemetrySnapshot>(POSITION_INTERVAL_MS, (snapshot) => {
      const followed = recordRef.current;
      const deck = snapshot.decks[followed.sourceDeck] ?? snapshot.decks[0];
      if (!deck) return;
      setPositionSec(deck.playheadFrame / (followed.sampleRate || DEFAULT_STAGE_SAMPLE_RATE));
      setTempo(deck.effectiveBpm || followed.bpm || DEFAULT_STAGE_BPM);
    });
    stops.push(showPosition.stop);
    api
      .subscribeTelemetry((snapshot) => {
        live.current = snapshot;
        showPosition(snapshot);
      })
      .then(keep, () => undefined);
    api
      .subscribeStageState((state) => setRecord(mergeStageState(initialStageState(), state)))
      .then((stop) => {
        keep(stop);
        if (!ended) sendQuietly(api.requestStageSync());
      }, () => undefined);
    return () => {
      ended = true;
      for (const stop of stops.splice(0)) stop();
    };
  }, [api, live]);

  const fullscreenRef = useRef(fullscreen);
  fullscreenRef.current = fullscreen;
  const toggleFullscreen = () => {
    const next = !fullscreenRef.current;
    fullscreenRef.current = next;
    setFullscreen(next);
    if (api.isNativeShell) {
      sendQuietly(api.setStageFullscreen(next));
    } else if (next) {
      sendQuietly(document.documentElement.requestFullscreen?.() ?? Promise.resolve());
    } else if (document.fullscreenElement) {
      sendQuietly(document.exitFullscreen());
    }
  };
  const toggleRef = useRef(toggleFullscreen);
  toggleRef.current = toggleFullscreen;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "F11" || (event.key === "Escape" && fullscreenRef.current)) {
        event.preventDefault();
        toggleRef.current();
      }
    };
    const onDoubleClick = () => toggleRef.current();
    // In a browser tab the browser itself leaves full screen on Escape, before the page sees the key.
    const onFullscreenChange = () => {
      if (!api.isNativeShell && document.fullscreenElement === null && fullscreenRef.current) {
        fullscreenRef.current = false;
        setFullscreen(false);
      }
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("dblclick", onDoubleClick);
    document.addEventListener("fullscreenchange", onFullscreenChange);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("dblclick", onDoubleClick);
      document.removeEventListener("fullscreenchange", onFullscreenChange);
    };
  }, [api]);

  const close = () => {
    if (api.isNativeShell) sendQuietly(api.closeStageWindow());
    // A stage page in a browser closes its own window; the program's stage window is closed by it.
    if (!inProgramStageWindow()) window.close();
  };

  const letter = stageDeckLetter(record.sourceDeck);
  const bpm = tempo ?? (record.bpm || DEFAULT_STAGE_BPM);
  const showKey = record.camelotKey !== "" && record.camelotKey !== "--";
  return (
    <div className="relative h-full w-full overflow-hidden text-(--text-primary)" style={{ background: BACKGROUND }} data-testid="stage-view">
      <StageVisualizer live={live} deck={record.sourceDeck} preset={record.preset} className="absolute inset-0 h-full w-full" testId="stage-canvas" />

      <div className="absolute top-3 right-3 left-3 flex items-start justify-between gap-3">
        <div className="flex min-w-0 flex-col rounded-full border border-[#00E5FF55] bg-[#080811cc] px-3 py-1" data-testid="stage-pill">
          <span className="truncate text-[12px] font-bold text-[#00E5FF]">{stagePillText(record)}</span>
          <span className="truncate text-[10px] text-(--text-secondary)">(Drag to TV/Projector • Double-click or F11 for Fullscreen)</span>
        </div>
        <div className="flex shrink-0 gap-2">
          <button
            type="button"
            className="rounded border border-[#4338CA] bg-[#080811cc] px-2.5 py-1 text-[11px] font-bold text-(--text-primary)"
            onClick={toggleFullscreen}
            onDoubleClick={(event) => event.stopPropagation()}
          >
            {fullscreen ? "Exit Fullscreen" : "Fullscreen (F11)"}
          </button>
          <button
            type="button"
            title="Close Stage Output Window"
            className="rounded border border-[#EF4444] bg-[#080811cc] px-2.5 py-1 text-[11px] font-bold text-[#EF4444]"
            onClick={close}
            onDoubleClick={(event) => event.stopPropagation()}
          >
            Close
          </button>
        </div>
      </div>

      {record.showLyrics && record.lyrics.length > 0 && (
        <div className="absolute inset-x-6 top-1/2 -translate-y-1/2">
          <StageLyrics lines={record.lyrics} positionSec={positionSec} large />
        </div>
      )}

      {record.showBanner && (
        <div className="absolute inset-x-4 bottom-4 flex items-end justify-between gap-4 rounded-xl border border-(--border-subtle) bg-[#080811d9] px-5 py-3" data-testid="stage-banner">
          <div className="min-w-0">
            <div className="text-[11px] font-bold tracking-wide text-[#FF2A85]">Now Playing • Deck {letter}</div>
            <div className="truncate text-[26px] font-bold">{record.trackTitle}</div>
            <div className="truncate text-[15px] text-(--text-secondary)">{record.trackArtist}</div>
          </div>
          <div className="font-num flex shrink-0 items-baseline gap-4">
            {showKey && <span className="text-[22px] font-bold text-[#22C55E]" data-testid="stage-key">{record.camelotKey}</span>}
            <span className="text-[22px] font-bold text-[#00E5FF]" data-testid="stage-bpm">
              {bpm.toFixed(1)} BPM
            </span>
          </div>
        </div>
      )}
    </div>
  );
}
