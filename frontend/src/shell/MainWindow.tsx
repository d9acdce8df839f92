// The main window: header, banners, the current layout's main area, toasts and the start-up
// overlay. Starts the window-wide timers on mount and removes them on unmount. Page script thread.
import { useEffect, useRef, useState, type PointerEvent, type ReactNode } from "react";
import { AutoplayScreen } from "../autoplay/AutoplayScreen";
import { backendApi } from "../backend/pageBackend";
import { DeckPanel } from "../components/deck/DeckPanel";
import { FxRibbon } from "../components/fx/FxRibbon";
import { MixerPanel } from "../components/mixer/MixerPanel";
import { appStore } from "../store/appStore";
import { LibraryBrowser } from "../library/LibraryBrowser";
import { liveTelemetry } from "../store/liveTelemetry";
import { WaveformLaneStack } from "../waveform/WaveformLaneStack";
import { PrepStudio } from "../prep/PrepStudio";
import { StemModelManager } from "../stems/StemModelManager";
import { StemsStudio } from "../stems/StemsStudio";
import { QuorScriptConsole } from "../settings/QuorScriptConsole";
import { SettingsModal } from "../settings/SettingsModal";
import { StageStatePublisher } from "../stage/StageStatePublisher";
import { VideoPanel } from "../stage/VideoPanel";
import { ConnectionBanner, MidiLearnBanner, RestoreBanner, Toasts, useDisconnected } from "./Banners";
import { KeptKeys } from "../autoplay/keptAutoplay";
import { AUTOPLAY_COLUMNS_KEY, LIBRARY_COLUMNS_KEY } from "../tracks/columns";
import { DEFAULT_LAYOUT, SettingKeys, type Layout } from "../store/settings";
import { HeaderBar, LAYOUT_TABS } from "./HeaderBar";
import { ScreenErrorBoundary, type ScreenAction } from "./ScreenErrorBoundary";
import { startShellRuntime } from "./shellRuntime";
import { StartupOverlay } from "./StartupOverlay";

const MIN_DECK_AREA_PX = 110;
const MAX_DECK_AREA_PX = 480;
const FALLBACK_DECK_AREA_PX = 240;

function DeckLayout({ fourDeck, video }: { fourDeck: boolean; video: boolean }) {
  const [hidden, setHidden] = useState(false);
  const [height, setHeight] = useState<number | null>(null);
  const area = useRef<HTMLDivElement>(null);
  const drag = useRef<{ startY: number; startHeight: number } | null>(null);

  const decks: ReactNode = fourDeck ? (
    <div className="flex shrink-0 gap-1.5 p-1.5">
      <div className="flex min-w-0 flex-1 flex-col gap-1.5">
        <DeckPanel deckIndex={0} compact />
        <DeckPanel deckIndex={2} compact />
      </div>
      <MixerPanel />
      <div className="flex min-w-0 flex-1 flex-col gap-1.5">
        <DeckPanel deckIndex={1} compact />
        <DeckPanel deckIndex={3} compact />
      </div>
    </div>
  ) : (
    <div className="flex shrink-0 gap-1.5 p-1.5">
      <div className="min-w-0 flex-1">
        <DeckPanel deckIndex={0} />
      </div>
      <MixerPanel />
      <div className="min-w-0 flex-1">
        <DeckPanel deckIndex={1} />
      </div>
    </div>
  );

  const onDividerDown = (event: PointerEvent<HTMLDivElement>) => {
    if ((event.target as HTMLElement).closest("button")) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const measured = area.current?.getBoundingClientRect().height;
    drag.current = { startY: event.clientY, startHeight: measured && measured > 0 ? measured : FALLBACK_DECK_AREA_PX };
  };
  const onDividerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start) return;
    setHeight(Math.min(MAX_DECK_AREA_PX, Math.max(MIN_DECK_AREA_PX, start.startHeight + event.clientY - start.startY)));
  };
  const onDividerUp = () => {
    drag.current = null;
  };

  return (
    <>
      <WaveformLaneStack />
      {!hidden && (
        // It gives way before the song list does: on a short window the decks scroll, the list stays.
        // In the video layout the song list gives way first, down to its column header, and the video
        // panel then shrinks its visualiser and lyrics before the decks scroll. While they scroll,
        // each deck's header stays at the top.
        <div ref={area} className="flex min-h-[110px] shrink flex-col overflow-y-auto" style={height !== null ? { height } : undefined} data-testid="deck-area">
          {decks}
          {video && <VideoPanel />}
        </div>
      )}
      {!hidden && <FxRibbon />}
      <div
        className="flex h-6 shrink-0 cursor-row-resize items-center justify-between gap-2 border-y border-(--border-subtle) bg-(--bg-chassis) px-2 text-[9.5px] text-(--text-muted)"
        title={hidden ? undefined : "Drag up or down to resize Song Browser height"}
        onPointerDown={hidden ? undefined : onDividerDown}
        onPointerMove={onDividerMove}
        onPointerUp={onDividerUp}
        onPointerCancel={onDividerUp}
        data-testid="divider"
      >
        <span className="truncate">{hidden ? "Song List Maximized" : "Drag divider to resize Deck / Song Browser split (or double-click any song to load)"}</span>
        <button type="button" className="shrink-0 rounded border border-(--border-subtle) px-1.5 text-[9px] font-bold text-(--text-secondary)" onClick={() => setHidden(!hidden)}>
          {hidden ? "Show Decks" : "Expand Song List"}
        </button>
      </div>
      <LibraryBrowser givesWay={video} />
    </>
  );
}

/** What each screen keeps between page loads: what "forget" clears when the screen fails. */
const SCREEN_KEPT_KEYS: Record<Layout, readonly string[]> = {
  "2-deck": [LIBRARY_COLUMNS_KEY],
  "4-deck": [LIBRARY_COLUMNS_KEY],
  video: [LIBRARY_COLUMNS_KEY],
  autoplay: [AUTOPLAY_COLUMNS_KEY, SettingKeys.AUTOPLAY_LIST_DISPLAY, KeptKeys.QUEUE, KeptKeys.RUN],
  stems: [],
  prep: [],
};

function screenActions(layout: Layout): ScreenAction[] {
  const actions: ScreenAction[] = [];
  if (layout !== DEFAULT_LAYOUT) {
    const home = LAYOUT_TABS.find((tab) => tab.id === DEFAULT_LAYOUT)!.label;
    actions.push({ label: `Back to ${home}`, run: () => appStore.getState().setLayout(DEFAULT_LAYOUT) });
  }
  const kept = SCREEN_KEPT_KEYS[layout];
  if (kept.length > 0) {
    actions.push({
      label: "Forget This Screen's Settings & Reload",
      title: layout === "autoplay" ? "Forgets the autoplay queue, its columns and its list density, then loads the page again" : "Forgets the song list's columns, then loads the page again",
      run: () => {
        appStore.getState().forgetKeptState(kept);
        window.location.reload();
      },
    });
  }
  return actions;
}

function MainArea() {
  const layout = appStore((s) => s.layout);
  const name = LAYOUT_TABS.find((tab) => tab.id === layout)?.label ?? layout;
  return (
    // A new screen starts clean: the boundary belongs to the screen it wraps.
    <ScreenErrorBoundary key={layout} what={`The ${name} screen`} actions={screenActions(layout)}>
      <Screen layout={layout} />
    </ScreenErrorBoundary>
  );
}

function Screen({ layout }: { layout: Layout }) {
  switch (layout) {
    case "4-deck":
      return <DeckLayout key="4" fourDeck video={false} />;
    case "video":
      return <DeckLayout key="v" fourDeck={false} video />;
    case "stems":
      return <StemsStudio />;
    case "prep":
      return <PrepStudio />;
    case "autoplay":
      return <AutoplayScreen />;
    default:
      return <DeckLayout key="2" fourDeck={false} video={false} />;
  }
}

export function MainWindow() {
  const activeModal = appStore((s) => s.activeModal);
  const disconnected = useDisconnected();
  // Until start-up is ready the overlay carries the banner.
  const ready = appStore((s) => s.startupProgress.ready);
  useEffect(() => startShellRuntime({ store: appStore, api: backendApi, live: liveTelemetry }), []);
  return (
    <div className="flex h-full flex-col overflow-hidden bg-(--bg-background) text-(--text-primary)" data-testid="main-window">
      {ready && <ConnectionBanner />}
      {/* Without the program nothing here would do anything: every control is off and dimmed. */}
      <div inert={disconnected} className={`flex min-h-0 flex-1 flex-col ${disconnected ? "opacity-40" : ""}`} data-testid="main-controls">
        <HeaderBar />
        <MidiLearnBanner />
        <RestoreBanner />
        <main className="flex min-h-0 flex-1 flex-col">
          <MainArea />
        </main>
        <Toasts />
        {activeModal === "stems-manager" && <StemModelManager />}
        <StageStatePublisher />
        {activeModal === "settings" && <SettingsModal />}
        {activeModal === "quorscript" && <QuorScriptConsole />}
      </div>
      <StartupOverlay />
    </div>
  );
}
